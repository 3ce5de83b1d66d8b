/*
 * Checks aggregate, which folds a list of output deltas into one result. Text and reasoning are
 * joined apart by is_thinking, tool-call deltas merge by their index, and parameter pieces join
 * only onto the last parameter of the same name. Search queries and citations keep their order,
 * and empty inputs leave fields absent.
 */
#include "parsing/types.h"

#include <gtest/gtest.h>

namespace orvane_tavrin::parsing {
namespace {

FilterOutput text(std::string t, bool thinking = false) {
  FilterOutput o = FilterOutput::plain(std::move(t));
  o.is_thinking = thinking;
  return o;
}

// A delta carrying only a tool-call part, with an optional parameter piece.
FilterOutput tool(std::size_t index, std::string id, std::string name, std::string raw,
                  std::optional<FilterToolParameter> param = std::nullopt) {
  FilterOutput o;
  o.tool_call_delta = FilterToolCallDelta{std::move(id), std::move(name), std::move(raw), std::move(param), index};
  return o;
}

TEST(Aggregate, EmptyListGivesAbsentFields) {
  // No deltas give the default result: no content, no reasoning, no calls.
  EXPECT_EQ(aggregate({}), FilterAggregatedResult{});
}

TEST(Aggregate, TextAndReasoning) {
  FilterAggregatedResult r = aggregate({text("Hel"), text(""), text("lo")});
  EXPECT_EQ(r.content, "Hello");
  EXPECT_FALSE(r.reasoning);

  // Only empty strings, thinking or not, leave content absent rather than "".
  EXPECT_FALSE(aggregate({text(""), text("", true)}).content);

  r = aggregate({text("a"), text("x", true), text("b"), text("y", true)});
  EXPECT_EQ(r.content, "ab");
  EXPECT_EQ(r.reasoning, "xy");
}

TEST(Aggregate, ToolCallsMergeByIndex) {
  // Index 1 comes first yet is listed second; its empty id keeps "id1", the new name replaces
  // "first", and the raw pieces append to {"a": 1}.
  FilterAggregatedResult r = aggregate({tool(1, "id1", "first", "{\"a\""), tool(0, "id0", "zero", "{}"),
                                        tool(1, "", "renamed", ": 1}")});
  ASSERT_EQ(r.tool_calls.size(), 2u);
  EXPECT_EQ(r.tool_calls[0].index, 0u);
  EXPECT_EQ(r.tool_calls[1].index, 1u);
  EXPECT_EQ(r.tool_calls[1].id, "id1");
  EXPECT_EQ(r.tool_calls[1].name, "renamed");
  EXPECT_EQ(r.tool_calls[1].arguments, "{\"a\": 1}");
}

TEST(Aggregate, ParameterPiecesJoinOnlyWithTheLastOfTheSameName) {
  // The last "p" follows a "q", so it starts a new entry instead of joining the first "p".
  FilterAggregatedResult r = aggregate({tool(0, "", "", "", FilterToolParameter{"p", "\"ab"}),
                                        tool(0, "", "", "", FilterToolParameter{"p", "c\""}),
                                        tool(0, "", "", "", FilterToolParameter{"q", "1"}),
                                        tool(0, "", "", "", FilterToolParameter{"p", "2"})});
  ASSERT_EQ(r.tool_calls.size(), 1u);
  const std::vector<FilterToolParameter> expected = {{"p", "\"abc\""}, {"q", "1"}, {"p", "2"}};
  EXPECT_EQ(r.tool_calls[0].processed_params, expected);
}

TEST(Aggregate, SearchQueriesAndCitationsStayInDeltaOrder) {
  FilterOutput q1, q2, c;
  q1.search_query_delta = SearchQueryDelta{0, "a"};
  q2.search_query_delta = SearchQueryDelta{0, "b"};
  c.citations = {FilterCitation{0, 1, "x", {Source{0, {1}}}, false}};
  FilterAggregatedResult r = aggregate({q1, c, q2});
  EXPECT_EQ(r.search_queries, (std::vector<SearchQueryDelta>{{0, "a"}, {0, "b"}}));
  EXPECT_EQ(r.citations.size(), 1u);
  // A citation alone adds no content.
  EXPECT_FALSE(r.content);
}

}  // namespace
}  // namespace orvane_tavrin::parsing
