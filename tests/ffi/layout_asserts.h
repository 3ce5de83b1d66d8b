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

TAVRIN_ASSERT_SIZE(CImage, 8);
TAVRIN_ASSERT_OFFSET(CImage, template_placeholder, 0);

TAVRIN_ASSERT_SIZE(CContent, 56);
TAVRIN_ASSERT_OFFSET(CContent, type, 0);
TAVRIN_ASSERT_OFFSET(CContent, text, 8);
TAVRIN_ASSERT_OFFSET(CContent, thinking, 16);
TAVRIN_ASSERT_OFFSET(CContent, image, 24);
TAVRIN_ASSERT_OFFSET(CContent, document, 32);
TAVRIN_ASSERT_OFFSET(CContent, multipart, 40);
TAVRIN_ASSERT_OFFSET(CContent, multipart_count, 48);

TAVRIN_ASSERT_SIZE(CTool, 24);
TAVRIN_ASSERT_OFFSET(CTool, name, 0);
TAVRIN_ASSERT_OFFSET(CTool, description, 8);
TAVRIN_ASSERT_OFFSET(CTool, parameters, 16);

TAVRIN_ASSERT_SIZE(CToolCall, 24);
TAVRIN_ASSERT_OFFSET(CToolCall, id, 0);
TAVRIN_ASSERT_OFFSET(CToolCall, name, 8);
TAVRIN_ASSERT_OFFSET(CToolCall, parameters, 16);

TAVRIN_ASSERT_SIZE(CMessage, 64);
TAVRIN_ASSERT_OFFSET(CMessage, role, 0);
TAVRIN_ASSERT_OFFSET(CMessage, content, 8);
TAVRIN_ASSERT_OFFSET(CMessage, content_count, 16);
TAVRIN_ASSERT_OFFSET(CMessage, tool_calls, 24);
TAVRIN_ASSERT_OFFSET(CMessage, tool_calls_count, 32);
TAVRIN_ASSERT_OFFSET(CMessage, tool_call_id, 40);
TAVRIN_ASSERT_OFFSET(CMessage, citations, 48);
TAVRIN_ASSERT_OFFSET(CMessage, citations_count, 56);

/* The field named `template` in C is `template_` in C++. */
#ifdef __cplusplus
#define TAVRIN_TEMPLATE_FIELD template_
#else
#define TAVRIN_TEMPLATE_FIELD template
#endif

TAVRIN_ASSERT_SIZE(CRenderVrn3Options, 152);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, messages, 0);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, messages_count, 8);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, template_id, 16);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, TAVRIN_TEMPLATE_FIELD, 24);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, template_jinja, 32);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, use_jinja, 40);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, dev_instruction, 48);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, documents, 56);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, documents_count, 64);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, available_tools, 72);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, available_tools_count, 80);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, safety_mode, 88);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, has_safety_mode, 92);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, citation_quality, 96);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, has_citation_quality, 100);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, reasoning_type, 104);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, has_reasoning_type, 108);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, skip_preamble, 109);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, response_prefix, 112);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, json_schema, 120);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, json_mode, 128);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, additional_template_fields, 136);
TAVRIN_ASSERT_OFFSET(CRenderVrn3Options, escaped_special_tokens, 144);

TAVRIN_ASSERT_SIZE(CRenderVrn4Options, 152);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, messages, 0);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, messages_count, 8);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, template_id, 16);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, TAVRIN_TEMPLATE_FIELD, 24);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, template_jinja, 32);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, use_jinja, 40);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, dev_instruction, 48);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, platform_instruction, 56);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, documents, 64);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, documents_count, 72);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, available_tools, 80);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, available_tools_count, 88);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, grounding, 96);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, has_grounding, 100);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, reasoning_type, 104);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, has_reasoning_type, 108);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, response_prefix, 112);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, json_schema, 120);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, json_mode, 128);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, additional_template_fields, 136);
TAVRIN_ASSERT_OFFSET(CRenderVrn4Options, escaped_special_tokens, 144);

TAVRIN_ASSERT_SIZE(CRenderResult, 16);
TAVRIN_ASSERT_OFFSET(CRenderResult, result, 0);
TAVRIN_ASSERT_OFFSET(CRenderResult, error, 8);

#endif /* TAVRIN_TESTS_FFI_LAYOUT_ASSERTS_H */
