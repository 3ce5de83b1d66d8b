/*
 * Copies a filter's aggregated result into C records the caller owns, and frees them. Arrays come
 * zeroed from new_array and get their counts before any fill. So when copy_text throws midway,
 * ResultDeleter hands the partly built tree to the same release functions a finished one uses, and
 * those skip NULL fields.
 */
#include "ffi/filter_result.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace orvane_tavrin::ffi {
namespace {

using parsing::AccumulatedToolCall;
using parsing::FilterAggregatedResult;
using parsing::FilterCitation;
using parsing::FilterToolParameter;
using parsing::SearchQueryDelta;
using parsing::Source;

// An empty list is handed out as NULL. Elements start zeroed, so a record that is only partly
// filled when a fault strikes can still be released element by element.
template <class T>
T* new_array(std::size_t count) {
  // The trailing () value-initialises each element, so every pointer starts NULL and every count
  // zero.
  return count == 0 ? nullptr : new T[count]();
}

// Each release frees what one record owns; fields still NULL are skipped.
void release(CFilterToolParameter& param) noexcept;
void release(CAccumulatedToolCall& call) noexcept;
void release(CSource& source) noexcept;
void release(CFilterCitation& citation) noexcept;
void release(CSearchQueryDelta& query) noexcept;

template <class T>
void release_array(T* items, std::size_t count) noexcept {
  // Elements are released before the array; a NULL array here comes with count zero, so the loop
  // never reads through it.
  for (std::size_t i = 0; i < count; ++i) release(items[i]);
  delete[] items;
}

void release(CFilterToolParameter& param) noexcept {
  release_text(param.name);
  release_text(param.value_delta);
}

void release(CAccumulatedToolCall& call) noexcept {
  release_text(call.id);
  release_text(call.name);
  release_text(call.arguments);
  release_array(call.processed_params, call.processed_params_count);
}

// Indices are plain numbers, so only the array itself is freed.
void release(CSource& source) noexcept { delete[] source.tool_result_indices; }

void release(CFilterCitation& citation) noexcept {
  release_text(citation.text);
  release_array(citation.sources, citation.sources_count);
}

void release(CSearchQueryDelta& query) noexcept { release_text(query.text); }

// Each fill writes into a zeroed record; arrays get their count as soon as they exist.
void fill(const FilterToolParameter& in, CFilterToolParameter& out);
void fill(const AccumulatedToolCall& in, CAccumulatedToolCall& out);
void fill(const Source& in, CSource& out);
void fill(const FilterCitation& in, CFilterCitation& out);
void fill(const SearchQueryDelta& in, CSearchQueryDelta& out);

template <class C, class Cpp>
void convert_list(const std::vector<Cpp>& in, C*& items, std::size_t& count) {
  items = new_array<C>(in.size());
  // Set before any fill, so if a fill throws, release_array walks all count elements, the unfilled
  // ones still zeroed.
  count = in.size();
  for (std::size_t i = 0; i < in.size(); ++i) fill(in[i], items[i]);
}

void fill(const FilterToolParameter& in, CFilterToolParameter& out) {
  out.name = copy_text(in.name, "tool parameter name");
  out.value_delta = copy_text(in.value_delta, "tool parameter value");
}

void fill(const AccumulatedToolCall& in, CAccumulatedToolCall& out) {
  out.index = in.index;
  out.id = copy_text(in.id, "tool call id");
  out.name = copy_text(in.name, "tool call name");
  out.arguments = copy_text(in.arguments, "tool call arguments");
  convert_list(in.processed_params, out.processed_params, out.processed_params_count);
}

void fill(const Source& in, CSource& out) {
  out.tool_call_index = in.tool_call_index;
  out.tool_result_indices = new_array<std::size_t>(in.tool_result_indices.size());
  // An empty index list leaves the pointer NULL; std::copy over an empty range writes nothing
  // through it.
  out.tool_result_indices_count = in.tool_result_indices.size();
  std::copy(in.tool_result_indices.begin(), in.tool_result_indices.end(), out.tool_result_indices);
}

void fill(const FilterCitation& in, CFilterCitation& out) {
  out.start_index = in.start_index;
  out.end_index = in.end_index;
  out.is_thinking = in.is_thinking;
  out.text = copy_text(in.text, "citation text");
  convert_list(in.sources, out.sources, out.sources_count);
}

void fill(const SearchQueryDelta& in, CSearchQueryDelta& out) {
  out.index = in.index;
  out.text = copy_text(in.text, "search query text");
}

struct ResultDeleter {
  void operator()(CFilterAggregatedResult* result) const noexcept { release_c_result(result); }
};

}  // namespace

CFilterAggregatedResult* to_c_result(const FilterAggregatedResult& in) {
  // Owns the record until the release below, so a throw from any conversion step frees what was
  // built through release_c_result.
  std::unique_ptr<CFilterAggregatedResult, ResultDeleter> out(new CFilterAggregatedResult());
  // Absent content or reasoning stays NULL, which lets a C caller tell absent from empty.
  if (in.content) out->content = copy_text(*in.content, "content");
  if (in.reasoning) out->reasoning = copy_text(*in.reasoning, "reasoning");
  convert_list(in.tool_calls, out->tool_calls, out->tool_calls_count);
  convert_list(in.citations, out->citations, out->citations_count);
  convert_list(in.search_queries, out->search_queries, out->search_queries_count);
  // Ownership passes to the caller; release_c_result frees it.
  return out.release();
}

void release_c_result(CFilterAggregatedResult* result) noexcept {
  // Handles both finished records and those left partly filled by a failed to_c_result.
  if (result == nullptr) return;
  release_text(result->content);
  release_text(result->reasoning);
  release_array(result->tool_calls, result->tool_calls_count);
  release_array(result->citations, result->citations_count);
  release_array(result->search_queries, result->search_queries_count);
  delete result;
}

void release_filter_result(CFilterResult* result) noexcept {
  if (result == nullptr) return;
  // Each CFilterResult made by guarded_filter_result sets either error or result; the unset one is
  // NULL, so releasing both is harmless.
  release_text(result->error);
  release_c_result(result->result);
  delete result;
}

}  // namespace orvane_tavrin::ffi
