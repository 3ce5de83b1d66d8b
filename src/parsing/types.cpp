/*
 * Folds a stream of FilterOutput deltas into one result. Text goes to reasoning or content
 * depending on is_thinking. Citations and search queries are appended in order. Tool-call deltas
 * are merged per index through a map from index to position in tool_calls, and the calls are
 * sorted by index at the end. The map lives for one aggregate call only.
 */
#include "parsing/types.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace orvane_tavrin::parsing {
namespace {

void append_text(std::optional<std::string>& field, const std::string& text) {
  // Empty text never creates the field, so a channel that got no text stays nullopt rather than
  // "".
  if (text.empty()) return;
  if (field) {
    *field += text;
  } else {
    field = text;
  }
}

// Calls by index, as positions in `calls`.
using CallPositions = std::unordered_map<std::size_t, std::size_t>;

void merge_tool_call_delta(std::vector<AccumulatedToolCall>& calls, CallPositions& positions,
                           FilterToolCallDelta& delta) {
  // The first delta for an index appends a new call and records its position. Later deltas reach
  // that call through the map, since calls are only appended until the final sort.
  auto [pos, inserted] = positions.try_emplace(delta.index, calls.size());
  if (inserted) {
    calls.emplace_back();
    calls.back().index = delta.index;
  }
  auto it = calls.begin() + static_cast<std::ptrdiff_t>(pos->second);
  if (!delta.id.empty()) it->id = std::move(delta.id);
  if (!delta.name.empty()) it->name = std::move(delta.name);
  it->arguments += delta.raw_param_delta;
  if (delta.param_delta) {
    auto& params = it->processed_params;
    // Consecutive pieces of one parameter join into a single entry. If a name comes back after a
    // different one, it starts a new entry.
    if (!params.empty() && params.back().name == delta.param_delta->name) {
      params.back().value_delta += delta.param_delta->value_delta;
    } else {
      params.push_back(std::move(*delta.param_delta));
    }
  }
}

}  // namespace

FilterAggregatedResult aggregate(std::vector<FilterOutput> outputs) {
  FilterAggregatedResult result;
  CallPositions positions;
  for (auto& out : outputs) {
    append_text(out.is_thinking ? result.reasoning : result.content, out.text);
    for (auto& c : out.citations) result.citations.push_back(std::move(c));
    if (out.tool_call_delta) merge_tool_call_delta(result.tool_calls, positions, *out.tool_call_delta);
    if (out.search_query_delta) result.search_queries.push_back(std::move(*out.search_query_delta));
  }
  // Calls sit in first-seen order until here, and sorting makes them ascending by index.
  std::stable_sort(result.tool_calls.begin(), result.tool_calls.end(),
                   [](const auto& a, const auto& b) { return a.index < b.index; });
  return result;
}

}  // namespace orvane_tavrin::parsing
