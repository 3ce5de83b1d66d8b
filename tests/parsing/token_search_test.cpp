#include "parsing/token_search.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane_tavrin::parsing {
namespace {

using Kind = SpecialTokenMatch::Kind;

TEST(FindPartial, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> keys;
    Kind kind;
    std::string token;
    std::size_t start;
  };
  const std::vector<Case> cases = {
      {"hello", {"<a>"}, Kind::None, "", 0},
      {"x<a>y<b>", {"<b>", "<a>"}, Kind::Full, "<a>", 1},
      {"x<ab>", {"<a", "<ab>"}, Kind::Full, "<a", 1},  // equal starts: the earlier key
      {"x<ab>", {"<ab>", "<a"}, Kind::Full, "<ab>", 1},
      {"abc<|STA", {"<|START|>"}, Kind::Partial, "", 3},
      {"ab<<", {"<x", "<<y"}, Kind::Partial, "", 2},  // the smallest partial start
      {"a\xC3", {"\xC3\xA9"}, Kind::None, "", 0},     // a beginning must end on a character boundary
      {"abc", {""}, Kind::Full, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SpecialTokenMatch m = find_partial(c.text, c.keys);
    EXPECT_EQ(m.kind, c.kind);
    if (c.kind != Kind::None) {
      EXPECT_EQ(m.start, c.start);
    }
    if (c.kind == Kind::Full) {
      EXPECT_EQ(m.token, c.token);
    }
  }
}

// The write loop's scanner must agree with find_partial from any already-ruled-out offset.
TEST(TokenScanner, AgreesWithFindPartial) {
  const std::vector<std::string> keys = {"<|START|>", "<|END|>", "<|S", "ab", "a", "|||"};
  TokenScanner scanner;
  for (const auto& k : keys) scanner.insert(k, FilterMode::Ignore);
  const std::vector<std::string> ordered = scanner.keys_in_match_order();
  std::mt19937 rng(7);
  const std::string alphabet = "<|>STARENDab x";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = std::uniform_int_distribution<int>(0, 14)(rng);
    for (int i = 0; i < len; ++i) text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    const SpecialTokenMatch expected = find_partial(text, ordered);
    const TokenScanner::ScanResult got = scanner.scan(text, 0);
    SCOPED_TRACE(text);
    if (expected.kind == Kind::Full) {
      ASSERT_TRUE(got.full);
      EXPECT_EQ(got.full->start, expected.start);
      EXPECT_EQ(got.full->length, expected.token.size());
    } else {
      EXPECT_FALSE(got.full);
      EXPECT_EQ(got.partial_start.has_value(), expected.kind == Kind::Partial);
      if (got.partial_start) {
        EXPECT_EQ(*got.partial_start, expected.start);
      }
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::parsing
