// Stop strings of every kind give the same result however the output is cut into writes: the one
// written in one piece, listed here.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "memory/false_restrict_warning.h"
#include "parsing/every_cut.h"
#include "parsing/filter.h"

namespace orvane_tavrin::parsing {
namespace {

// Used as a stop string, not as a mode token: the vrn4 cases stop at it, and with an inclusive
// stop it is kept and so ends up inside the reasoning text.
const std::string kEndOfTurn = "<|END_OF_TURN_TOKEN|>";

// One model output and the result expected when it is written in one piece; an absent content or
// reasoning means no text of that kind came out, and `queries` holds each search query's text
// keyed by its index.
struct Case {
  const char* name;
  FilterOptions options;
  std::string output;
  std::optional<std::string> content;
  std::optional<std::string> reasoning;
  // Defaulted, so most cases list only the name, options, output, content and reasoning.
  std::size_t citations = 0;
  std::map<std::size_t, std::string> queries = {};
};

// vrn4 options with one stop string, exclusive by default: an exclusive stop is left out of the
// result and an inclusive one is kept, as "A plan." + kEndOfTurn shows.
FilterOptions vrn4_stopping_at(const std::string& stop, bool inclusive = false) {
  FilterOptions o = FilterOptions{}.vrn4();
  return inclusive ? o.with_inclusive_stops({stop}) : o.with_exclusive_stops({stop});
}

// The warning-off macro and its ON partner after cases() bracket only the building of the case
// table.
TAVRIN_FALSE_RESTRICT_WARNING_OFF
std::vector<Case> cases() {
  // 303 bytes; in "long stop, first broken off" the first 200 '=' begin a match that fails at 'b',
  // so they must come out as text, and only the later full stop cuts off the "c", giving "a" + 200
  // '=' + "b".
  const std::string long_stop = std::string(300, '=') + "END";
  // With non-grounded answers streamed, an unfinished citation before the stop stays as written
  // ("The answer is <zq>42"), where the plain vrn4 options give "The answer is 42".
  FilterOptions held_citations = vrn4_stopping_at(kEndOfTurn);
  held_citations.with_stream_non_grounded_answer();
  // No vrn4 here: plain text, so "  Hi STOP" loses only its leading blanks and keeps the inclusive
  // stop.
  FilterOptions left_trimmed = FilterOptions{}.with_inclusive_stops({"STOP"}).with_left_trimmed();
  // Overlap examples: with "abcd" and "bc", "xabce" gives "xabc" because "abcd" fails at 'e' and
  // "bc" has then ended at offset 3; with "abc" inclusive and "cde" exclusive, "abc" completes
  // first, so "xabc".
  return {
      // Reasoning and citation markup before a stop are read as at the end of the stream.
      {"reasoning before a stop stays reasoning", vrn4_stopping_at(kEndOfTurn),
       "<|START_THINKING|>The user must not see this plan.  " + kEndOfTurn + "tail", std::nullopt,
       "The user must not see this plan."},
      {"reasoning before an inclusive stop", vrn4_stopping_at(kEndOfTurn, true),
       "<|START_THINKING|>A plan." + kEndOfTurn + "tail", std::nullopt, "A plan." + kEndOfTurn},
      {"unfinished citation before a stop", vrn4_stopping_at(kEndOfTurn),
       "<|START_RESPONSE|>The answer is <zq>42" + kEndOfTurn, "The answer is 42", std::nullopt},
      {"unfinished held citation before a stop", held_citations,
       "<|START_RESPONSE|>The answer is <zq>42" + kEndOfTurn, "The answer is <zq>42", std::nullopt},
      {"citation, then a stop", vrn4_stopping_at(kEndOfTurn),
       "<|START_RESPONSE|>Paris <zq>is big</zq: 0:[1]> indeed." + kEndOfTurn + "<zq>x</zq: 0:[2]>",
       "Paris is big indeed.", std::nullopt, 1},
      // A stop that begins a special token, and stops that overlap.
      {"stop that begins a token, token complete", vrn4_stopping_at("<|START"), "<|START_RESPONSE|>Hello world",
       "Hello world", std::nullopt},
      {"stop that begins a token, token broken off", vrn4_stopping_at("<|START"),
       "<|START_RESPONSE|>Hello <|START_RESPONSE world", "Hello", std::nullopt},
      {"overlapping stops, longer one complete", FilterOptions{}.with_inclusive_stops({"abcd", "bc"}), "xabcd tail",
       "xabcd", std::nullopt},
      {"overlapping stops, longer one broken off", FilterOptions{}.with_inclusive_stops({"abcd", "bc"}),
       "xabce tail", "xabc", std::nullopt},
      {"overlapping stops ending together", FilterOptions{}.with_exclusive_stops({"bcd", "abcd"}), "xabcd tail",
       "x", std::nullopt},
      {"overlapping stops of two kinds", FilterOptions{}.with_exclusive_stops({"cde"}).with_inclusive_stops({"abc"}),
       "xabcde", "xabc", std::nullopt},
      // The empty stop is found at offset 0: nothing comes out, whatever follows.
      {"empty stop", FilterOptions{}.with_exclusive_stops({""}), "plain text", std::nullopt, std::nullopt},
      {"empty stop after a token", vrn4_stopping_at(""), "<|START_RESPONSE|>Hello", std::nullopt, std::nullopt},
      {"empty stop and a longer stop after a token", vrn4_stopping_at("").with_inclusive_stops({kEndOfTurn}),
       "<|START_RESPONSE|>" + kEndOfTurn + "x", kEndOfTurn, std::nullopt},
      {"long stop, first broken off", FilterOptions{}.with_exclusive_stops({long_stop}),
       "a" + long_stop.substr(0, 200) + "b" + long_stop + "c", "a" + long_stop.substr(0, 200) + "b", std::nullopt},
      {"stop of characters cut between bytes", FilterOptions{}.with_exclusive_stops({"\xC3\xA9!"}),
       "caf\xC3\xA9 caf\xC3\xA9!x", "caf\xC3\xA9 caf", std::nullopt},
      // The other modes: answer text, except that a search query stays a search query.
      {"search query before a stop", FilterOptions{}.handle_search_query().with_exclusive_stops({"<end>"}),
       "Search: weather in Paris<end>", std::nullopt, std::nullopt, 0, {{0, "weather in Paris"}}},
      {"ignored text before a stop", FilterOptions{}.handle_rag().with_exclusive_stops({"<end>"}),
       "Relevant Documents: 0<end>", "Relevant Documents: 0", std::nullopt},
      {"non-streamed answer before a stop", FilterOptions{}.handle_rag().with_exclusive_stops({"<end>"}),
       "Answer: held text<end>", "held text", std::nullopt},
      {"inclusive stop after leading whitespace", left_trimmed, "  Hi STOP", "Hi STOP", std::nullopt},
      {"plain text before an inclusive stop", FilterOptions{}.with_inclusive_stops({"STOP"}).with_right_trimmed(),
       "Hi  x STOP y", "Hi  x STOP", std::nullopt},
  };
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

TEST(StopSplit, EveryKindOfStopGivesOneResultHoweverCut) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // An empty cut runs the output as one write; that result is both checked against the table and
    // used as the reference for every cut below.
    const FilterAggregatedResult whole = every_cut::run(c.options, c.output, {});
    EXPECT_EQ(whole.content, c.content);
    EXPECT_EQ(whole.reasoning, c.reasoning);
    EXPECT_EQ(whole.citations.size(), c.citations);
    std::map<std::size_t, std::string> queries;
    // Query text is joined per index, since one query may arrive in several deltas.
    for (const auto& q : whole.search_queries) queries[q.index] += q.text;
    EXPECT_EQ(queries, c.queries);
    // Each cut must give the whole one-write result, compared field by field, not only the same
    // content.
    for (const every_cut::Cut& cut : every_cut::cuts_of(c.output, true, 50)) {
      const FilterAggregatedResult got = every_cut::run(c.options, c.output, cut);
      EXPECT_EQ(got, whole) << cut.how;
      if (got != whole) break;  // one cut shows the fault
    }
  }
}

// The whole output at special-token boundaries gives the same as in pieces, stops included.
TEST(StopSplit, ProcessFullTextAgrees) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Two fresh filters, so nothing carries over between the runs; the one-element vector makes
    // the whole output a single write for process_full.
    EXPECT_EQ(new_filter(c.options).process_full_text(c.output),
              new_filter(c.options).process_full(std::vector<std::string>{c.output}));
  }
}

}  // namespace
}  // namespace orvane_tavrin::parsing
