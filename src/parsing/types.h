// The filter's result records: the deltas one write produces and their aggregation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane_tavrin::parsing {

struct Source {
  std::size_t tool_call_index = 0;
  std::vector<std::size_t> tool_result_indices;
  bool operator==(const Source&) const = default;
};

// A citation's span counts Unicode characters from the start of the current reasoning or
// grounded-answer section of the filter's output.
struct FilterCitation {
  std::size_t start_index = 0;
  std::size_t end_index = 0;
  std::string text;
  std::vector<Source> sources;
  bool is_thinking = false;
  bool operator==(const FilterCitation&) const = default;
};

struct SearchQueryDelta {
  std::size_t index = 0;
  std::string text;
  bool operator==(const SearchQueryDelta&) const = default;
};

struct FilterToolParameter {
  std::string name;
  std::string value_delta;  // a piece of the value's JSON text; may be partial JSON
  bool operator==(const FilterToolParameter&) const = default;
};

struct FilterToolCallDelta {
  std::string id;    // empty when this piece carries none
  std::string name;  // empty when this piece carries none
  std::string raw_param_delta;
  std::optional<FilterToolParameter> param_delta;
  std::size_t index = 0;
  bool operator==(const FilterToolCallDelta&) const = default;
};

struct FilterOutput {
  std::string text;
  std::vector<FilterCitation> citations;
  std::optional<SearchQueryDelta> search_query_delta;
  std::optional<FilterToolCallDelta> tool_call_delta;
  bool is_thinking = false;
  bool operator==(const FilterOutput&) const = default;

  // A delta of answer text only.
  static FilterOutput plain(std::string text) {
    FilterOutput out;
    out.text = std::move(text);
    return out;
  }
};

struct AccumulatedToolCall {
  std::size_t index = 0;
  std::string id;
  std::string name;
  std::string arguments;
  std::vector<FilterToolParameter> processed_params;
  bool operator==(const AccumulatedToolCall&) const = default;
};

struct FilterAggregatedResult {
  std::optional<std::string> content;
  std::optional<std::string> reasoning;
  std::vector<AccumulatedToolCall> tool_calls;  // ascending by index
  std::vector<FilterCitation> citations;
  std::vector<SearchQueryDelta> search_queries;
  bool operator==(const FilterAggregatedResult&) const = default;
};

// What a mode reader gives back: its deltas in text order and how many bytes of the text it was
// given count as consumed (the rest stays pending).
struct ModeResult {
  std::vector<FilterOutput> outputs;
  std::size_t consumed = 0;
};

// Folds deltas into one result; merges only within this call.
FilterAggregatedResult aggregate(std::vector<FilterOutput> outputs);

}  // namespace orvane_tavrin::parsing
