// The scanner against a plain reading of its rules, over texts that grow piece by piece and lose
// their front as the filter consumes them.
#include "parsing/token_scanner.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace orvane_tavrin::parsing {

// Lets failure messages show a hit as its start, length and mode number.
void PrintTo(const TokenScanner::Hit& h, std::ostream* os) {
  *os << "{" << h.start << " +" << h.length << " mode " << static_cast<int>(h.mode) << "}";
}

namespace {

using M = FilterMode;
using Keys = std::vector<std::pair<std::string, FilterMode>>;

// The views point into `keys`, so the returned vector is usable only while `keys` lives.
std::vector<std::pair<std::string_view, FilterMode>> views(const Keys& keys) {
  return {keys.begin(), keys.end()};
}

// The rules read literally, checking every offset against every key.
TokenScanner::Step reference(const std::string& text, const Keys& keys, bool answer_as_text, bool at_end) {
  // A map collapses a key given twice, the later mode winning (so "<T>" ends as Thinking); an
  // empty key is kept only as a stop.
  std::map<std::string, FilterMode> map;
  for (const auto& [key, mode] : keys) {
    if (!key.empty() || mode == M::InclusiveStop || mode == M::ExclusiveStop) map[key] = mode;
  }
  std::optional<TokenScanner::Hit> best;
  std::size_t open_from = text.size();
  for (std::size_t s = 0; s <= text.size(); ++s) {
    for (const auto& [key, mode] : map) {
      // When answers are read as text, Answer keys are neither hits nor beginnings.
      if (answer_as_text && mode == M::Answer) continue;
      if (key.empty() && s > 0) continue;
      // The best hit is the earliest start, and at equal starts the longest key.
      if (text.compare(s, key.size(), key) == 0 && s + key.size() <= text.size()) {
        if (!best || s < best->start || (s == best->start && key.size() > best->length)) {
          best = TokenScanner::Hit{s, key.size(), mode};
        }
      } else if (s < text.size() && key.size() > text.size() - s && key.compare(0, text.size() - s, text, s) == 0) {
        open_from = std::min(open_from, s);
      }
    }
  }
  TokenScanner::Step step;
  // A hit is reported only at the end or when no open key begins at or before it: with "<|START"
  // and "<|START_RESPONSE|>", "ab<|START_RESP" has a hit at 2 but open_from 2, so only open_from 2
  // comes back.
  if (best && (at_end || open_from > best->start)) {
    step.key = best;
  } else {
    step.open_from = open_from;
  }
  return step;
}

struct KeySet {
  const char* name;
  Keys keys;
  std::string alphabet;
};

std::vector<KeySet> key_sets() {
  // Twenty-six stops "xa!" to "xz!" plus "x" itself, all leaving the one state after 'x'.
  Keys wide;  // one state with many edges
  for (char c = 'a'; c <= 'z'; ++c) wide.emplace_back(std::string("x") + c + "!", M::ExclusiveStop);
  wide.emplace_back("x", M::Thinking);
  return {
      {"tokens and a stop that begins one",
       {{"<|START_RESPONSE|>", M::GroundedAnswer}, {"<|START_THINKING|>", M::Thinking}, {"<|END|>", M::PlainText},
        {"<|START", M::ExclusiveStop}, {"Answer:", M::Answer}},
       "<|>STARTESPONHIKGDNw: "},
      {"overlapping and nested stops",
       {{"abcd", M::InclusiveStop}, {"bc", M::InclusiveStop}, {"aab", M::ExclusiveStop}, {"b", M::Ignore},
        {"cdcdcdcdce", M::ExclusiveStop}},
       "abcde"},
      {"empty stop, a key given twice, multi-byte keys",
       {{"", M::ExclusiveStop}, {"<T>", M::Ignore}, {"<T>", M::Thinking}, {"\xC3\xA9t\xC3\xA9", M::ExclusiveStop},
        {"\xC3\xA9", M::Answer}},
       std::string("<T>t") + "\xC3\xA9"},
      {"many keys under one state", wide, "xab!yz"},
  };
}

TEST(TokenScanner, FollowsItsRulesOnGrowingText) {
  std::mt19937 rng(31337);
  for (const KeySet& set : key_sets()) {
    SCOPED_TRACE(set.name);
    const TokenScanner scanner(views(set.keys));
    for (int round = 0; round < 3000; ++round) {
      const bool answer_as_text = round % 2 == 1;
      TokenScanner::Progress progress = scanner.start();
      std::string text;
      for (int step = 0; step < 30; ++step) {
        const bool at_end = step == 29;
        // Zero to four bytes, so some steps add nothing and rescan the same text.
        const int bytes = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int i = 0; i < bytes; ++i) text += set.alphabet[rng() % set.alphabet.size()];
        const TokenScanner::Step got = scanner.advance(progress, text, answer_as_text, at_end);
        const TokenScanner::Step want = reference(text, set.keys, answer_as_text, at_end);
        ASSERT_EQ(got.key, want.key) << "round " << round << " text " << text;
        if (got.key) {
          // As the filter does: the key and what precedes it leave, and the search starts over.
          text.erase(0, got.key->start + got.key->length);
          progress = scanner.start();
          continue;
        }
        ASSERT_EQ(got.open_from, want.open_from) << "round " << round << " text " << text;
        // As a reader does: some of the text before open_from is consumed.
        const std::size_t consumed = got.open_from == 0 ? 0 : rng() % (got.open_from + 1);
        scanner.drop_front(progress, consumed);
        text.erase(0, consumed);
      }
    }
  }
}

// A complete text: the longer token wins when whole, the shorter stop when the longer one breaks
// off, and a mere beginning gives no hit.
TEST(TokenScanner, FirstKeyOfACompleteText) {
  const TokenScanner scanner(views({{"<|START", M::ExclusiveStop}, {"<|START_RESPONSE|>", M::GroundedAnswer}}));
  EXPECT_EQ(scanner.first_key("ab<|START_RESPONSE|>"), (TokenScanner::Hit{2, 18, M::GroundedAnswer}));
  EXPECT_EQ(scanner.first_key("ab<|START_RESP"), (TokenScanner::Hit{2, 7, M::ExclusiveStop}));
  EXPECT_EQ(scanner.first_key("ab<|STA"), std::nullopt);
}

}  // namespace
}  // namespace orvane_tavrin::parsing
