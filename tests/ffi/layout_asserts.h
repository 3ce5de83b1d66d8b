/* The LP64 layout of the C records, checked at compile time; included from C and from C++ so
 * that both languages agree with the published offsets. */
#ifndef TAVRIN_TESTS_FFI_LAYOUT_ASSERTS_H
#define TAVRIN_TESTS_FFI_LAYOUT_ASSERTS_H

#include <assert.h>
#include <stddef.h>

#include "ffi/tavrin.h"

#define TAVRIN_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), "size of " #type)
#define TAVRIN_ASSERT_OFFSET(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), "offset of " #type "." #field)

static_assert(sizeof(void*) == 8 && sizeof(size_t) == 8 && sizeof(int32_t) == 4 && sizeof(bool) == 1,
              "the records are laid out for LP64");

TAVRIN_ASSERT_SIZE(CFilterResult, 16);
TAVRIN_ASSERT_OFFSET(CFilterResult, result, 0);
TAVRIN_ASSERT_OFFSET(CFilterResult, error, 8);

TAVRIN_ASSERT_SIZE(CFilterAggregatedResult, 64);
TAVRIN_ASSERT_OFFSET(CFilterAggregatedResult, content, 0);
TAVRIN_ASSERT_OFFSET(CFilterAggregatedResult, reasoning, 8);
TAVRIN_ASSERT_OFFSET(CFilterAggregatedResult, tool_calls, 16);
TAVRIN_ASSERT_OFFSET(CFilterAggregatedResult, tool_calls_count, 24);
TAVRIN_ASSERT_OFFSET(CFilterAggregatedResult, citations, 32);
TAVRIN_ASSERT_OFFSET(CFilterAggregatedResult, citations_count, 40);
TAVRIN_ASSERT_OFFSET(CFilterAggregatedResult, search_queries, 48);
TAVRIN_ASSERT_OFFSET(CFilterAggregatedResult, search_queries_count, 56);

TAVRIN_ASSERT_SIZE(CAccumulatedToolCall, 48);
TAVRIN_ASSERT_OFFSET(CAccumulatedToolCall, index, 0);
TAVRIN_ASSERT_OFFSET(CAccumulatedToolCall, id, 8);
TAVRIN_ASSERT_OFFSET(CAccumulatedToolCall, name, 16);
TAVRIN_ASSERT_OFFSET(CAccumulatedToolCall, arguments, 24);
TAVRIN_ASSERT_OFFSET(CAccumulatedToolCall, processed_params, 32);
TAVRIN_ASSERT_OFFSET(CAccumulatedToolCall, processed_params_count, 40);

TAVRIN_ASSERT_SIZE(CFilterToolParameter, 16);
TAVRIN_ASSERT_OFFSET(CFilterToolParameter, name, 0);
TAVRIN_ASSERT_OFFSET(CFilterToolParameter, value_delta, 8);

TAVRIN_ASSERT_SIZE(CFilterCitation, 48);
TAVRIN_ASSERT_OFFSET(CFilterCitation, start_index, 0);
TAVRIN_ASSERT_OFFSET(CFilterCitation, end_index, 8);
TAVRIN_ASSERT_OFFSET(CFilterCitation, text, 16);
TAVRIN_ASSERT_OFFSET(CFilterCitation, sources, 24);
TAVRIN_ASSERT_OFFSET(CFilterCitation, sources_count, 32);
TAVRIN_ASSERT_OFFSET(CFilterCitation, is_thinking, 40);

TAVRIN_ASSERT_SIZE(CSource, 24);
TAVRIN_ASSERT_OFFSET(CSource, tool_call_index, 0);
TAVRIN_ASSERT_OFFSET(CSource, tool_result_indices, 8);
TAVRIN_ASSERT_OFFSET(CSource, tool_result_indices_count, 16);

TAVRIN_ASSERT_SIZE(CSearchQueryDelta, 16);
TAVRIN_ASSERT_OFFSET(CSearchQueryDelta, index, 0);
TAVRIN_ASSERT_OFFSET(CSearchQueryDelta, text, 8);

#endif /* TAVRIN_TESTS_FFI_LAYOUT_ASSERTS_H */
