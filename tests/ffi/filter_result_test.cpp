/*
 * Tests the conversion of a parsing::FilterAggregatedResult into the C result tree. to_c_result
 * copies each text to a C string and each list to a pointer with a count, and the tree is handed
 * back through release_c_result. guarded_filter_result runs a callable, converts its value and
 * wraps either the result or an error text in a CFilterResult passed to release_filter_result.
 * Empty lists become a null pointer with count zero, unset content and reasoning become null, and
 * set-but-empty texts stay empty strings; any NUL byte, or any throw from the work, yields an
 * error result.
 */
#include "ffi/filter_result.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout_asserts.h"

namespace orvane_tavrin::ffi {
namespace {

using parsing::AccumulatedToolCall;
using parsing::FilterAggregatedResult;
using parsing::FilterCitation;
using parsing::FilterToolParameter;
using parsing::SearchQueryDelta;
using parsing::Source;

// A result with every kind of record, empty texts and empty lists among them.
FilterAggregatedResult full_result() {
  FilterAggregatedResult r;
  r.content = "Everest is tallest.";
  // Set but empty, unlike in a default result, to cover the case of an empty text that is not
  // null.
  r.reasoning = "";
  AccumulatedToolCall first;
  first.index = 0;
  first.id = "call-0";
  first.name = "web_search";
  first.arguments = "{\"query\": \"tallest\"}";
  // Only index and processed_params are set, so its id, name and arguments are expected as empty
  // strings.
  AccumulatedToolCall second;
  second.index = 3;
  second.processed_params = {FilterToolParameter{"query", "\"tall"}, FilterToolParameter{"limit", ""}};
  r.tool_calls = {first, second};
  // The fields are, in order, start, end, text, sources and is_thinking; the second source has no
  // result indices and the second citation has no sources, and both are expected as null pointers.
  r.citations = {FilterCitation{0, 7, "Everest", {Source{2, {0, 4}}, Source{1, {}}}, true},
                 FilterCitation{8, 10, "is", {}, false}};
  // Two pieces sharing index 0 must stay two records rather than being joined.
  r.search_queries = {SearchQueryDelta{0, "tallest"}, SearchQueryDelta{0, " mountain"}};
  return r;
}

// Hands the converted result to release_c_result when the test ends, even after a failed
// assertion.
struct ResultDeleter {
  void operator()(CFilterAggregatedResult* r) const { release_c_result(r); }
};
using ResultPtr = std::unique_ptr<CFilterAggregatedResult, ResultDeleter>;

TEST(ToCResult, CopiesEveryRecordInOrder) {
  const ResultPtr out(to_c_result(full_result()));
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->content, "Everest is tallest.");
  ASSERT_NE(out->reasoning, nullptr);  // present but empty stays a text
  EXPECT_STREQ(out->reasoning, "");

  ASSERT_EQ(out->tool_calls_count, 2u);
  const CAccumulatedToolCall& first = out->tool_calls[0];
  EXPECT_EQ(first.index, 0u);
  EXPECT_STREQ(first.id, "call-0");
  EXPECT_STREQ(first.name, "web_search");
  EXPECT_STREQ(first.arguments, "{\"query\": \"tallest\"}");
  EXPECT_EQ(first.processed_params, nullptr);
  EXPECT_EQ(first.processed_params_count, 0u);
  const CAccumulatedToolCall& second = out->tool_calls[1];
  EXPECT_EQ(second.index, 3u);
  EXPECT_STREQ(second.id, "");
  EXPECT_STREQ(second.name, "");
  EXPECT_STREQ(second.arguments, "");
  ASSERT_EQ(second.processed_params_count, 2u);
  EXPECT_STREQ(second.processed_params[0].name, "query");
  EXPECT_STREQ(second.processed_params[0].value_delta, "\"tall");
  EXPECT_STREQ(second.processed_params[1].name, "limit");
  EXPECT_STREQ(second.processed_params[1].value_delta, "");

  ASSERT_EQ(out->citations_count, 2u);
  const CFilterCitation& cited = out->citations[0];
  EXPECT_EQ(cited.start_index, 0u);
  EXPECT_EQ(cited.end_index, 7u);
  EXPECT_STREQ(cited.text, "Everest");
  EXPECT_TRUE(cited.is_thinking);
  ASSERT_EQ(cited.sources_count, 2u);
  EXPECT_EQ(cited.sources[0].tool_call_index, 2u);
  ASSERT_EQ(cited.sources[0].tool_result_indices_count, 2u);
  EXPECT_EQ(cited.sources[0].tool_result_indices[0], 0u);
  EXPECT_EQ(cited.sources[0].tool_result_indices[1], 4u);
  EXPECT_EQ(cited.sources[1].tool_call_index, 1u);
  EXPECT_EQ(cited.sources[1].tool_result_indices, nullptr);
  EXPECT_EQ(cited.sources[1].tool_result_indices_count, 0u);
  const CFilterCitation& unsourced = out->citations[1];
  EXPECT_EQ(unsourced.start_index, 8u);
  EXPECT_EQ(unsourced.end_index, 10u);
  EXPECT_STREQ(unsourced.text, "is");
  EXPECT_FALSE(unsourced.is_thinking);
  EXPECT_EQ(unsourced.sources, nullptr);
  EXPECT_EQ(unsourced.sources_count, 0u);

  ASSERT_EQ(out->search_queries_count, 2u);  // pieces stay apart
  EXPECT_EQ(out->search_queries[0].index, 0u);
  EXPECT_STREQ(out->search_queries[0].text, "tallest");
  EXPECT_EQ(out->search_queries[1].index, 0u);
  EXPECT_STREQ(out->search_queries[1].text, " mountain");
}

TEST(ToCResult, EmptyResultIsAllNull) {
  const ResultPtr out(to_c_result(FilterAggregatedResult{}));
  ASSERT_NE(out, nullptr);
  // Unset content and reasoning are null here, whereas the full result's empty reasoning is an
  // empty string.
  EXPECT_EQ(out->content, nullptr);
  EXPECT_EQ(out->reasoning, nullptr);
  EXPECT_EQ(out->tool_calls, nullptr);
  EXPECT_EQ(out->tool_calls_count, 0u);
  EXPECT_EQ(out->citations, nullptr);
  EXPECT_EQ(out->citations_count, 0u);
  EXPECT_EQ(out->search_queries, nullptr);
  EXPECT_EQ(out->search_queries_count, 0u);
}

// A NUL byte anywhere turns the whole call into an error result; what was converted before the
// fault is released (the sanitizer build checks that nothing leaks).
TEST(GuardedFilterResult, NulByteInAnyTextIsAnErrorResult) {
  const std::string nul("x\0y", 3);
  struct Case {
    const char* name;
    std::function<void(FilterAggregatedResult&)> spoil;
  };
  // Each case name is also the label the converter uses in its fault message, since the
  // expectation below builds the message from it; renaming a label breaks the matching case.
  const Case cases[] = {
      {"content", [&](FilterAggregatedResult& r) { r.content = nul; }},
      {"reasoning", [&](FilterAggregatedResult& r) { r.reasoning = nul; }},
      {"tool call id", [&](FilterAggregatedResult& r) { r.tool_calls[1].id = nul; }},
      {"tool call name", [&](FilterAggregatedResult& r) { r.tool_calls[0].name = nul; }},
      {"tool call arguments", [&](FilterAggregatedResult& r) { r.tool_calls[1].arguments = nul; }},
      {"tool parameter name", [&](FilterAggregatedResult& r) { r.tool_calls[1].processed_params[1].name = nul; }},
      {"tool parameter value",
       [&](FilterAggregatedResult& r) { r.tool_calls[1].processed_params[0].value_delta = nul; }},
      {"citation text", [&](FilterAggregatedResult& r) { r.citations[1].text = nul; }},
      {"search query text", [&](FilterAggregatedResult& r) { r.search_queries[1].text = nul; }},
  };
  for (const auto& c : cases) {
    // A fresh copy per case, so only one field carries the NUL.
    FilterAggregatedResult spoiled = full_result();
    c.spoil(spoiled);
    CFilterResult* r = guarded_filter_result([&] { return spoiled; });
    ASSERT_NE(r, nullptr) << c.name;
    // On a fault the result is null and the error is set, and on success the reverse, so exactly
    // one of them is non-null.
    EXPECT_EQ(r->result, nullptr) << c.name;
    ASSERT_NE(r->error, nullptr) << c.name;
    EXPECT_EQ(std::string(r->error), std::string(kFaultPrefix) + c.name + " contains a NUL byte and cannot be handed out");
    release_filter_result(r);
  }
}

TEST(GuardedFilterResult, SuccessHoldsOnlyTheResult) {
  CFilterResult* r = guarded_filter_result([] { return full_result(); });
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->error, nullptr);
  ASSERT_NE(r->result, nullptr);
  EXPECT_STREQ(r->result->content, "Everest is tallest.");
  release_filter_result(r);
  // A null wrapper is accepted and ignored.
  release_filter_result(nullptr);
}

TEST(GuardedFilterResult, FaultOfTheWorkIsAnErrorResult) {
  // A throw from the work itself, before any conversion, also becomes an error result, with the
  // same prefix the fault guard adds.
  CFilterResult* r = guarded_filter_result([]() -> FilterAggregatedResult { throw std::logic_error("reader broke"); });
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->result, nullptr);
  EXPECT_STREQ(r->error, "internal error: reader broke");
  release_filter_result(r);
}

}  // namespace
}  // namespace orvane_tavrin::ffi
