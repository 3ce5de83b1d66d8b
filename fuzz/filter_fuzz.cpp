// Feeds arbitrary model output through the streaming filter, split into writes at fuzzer-chosen
// points, under a fuzzer-chosen preset and switches, and checks the filter's invariants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "parsing/filter.h"
#include "encoding/utf8.h"
#include "parsing/work_meter.h"

using namespace orvane_tavrin::parsing;

namespace {

constexpr std::size_t kWorkPerByte = 64;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

FilterOptions options_from(std::uint8_t preset, std::uint8_t switches, std::uint8_t chunk) {
  FilterOptions o;
  switch (preset % 7) {
    case 1: o.vrn3(); break;
    case 2: o.vrn4(); break;
    case 3: o.vrn5(); break;
    case 4: o.handle_rag(); break;
    case 5: o.handle_multi_hop(); break;
    case 6: o.handle_search_query(); break;
    default: break;
  }
  if (switches & 0x01) o.with_left_trimmed();
  if (switches & 0x02) o.with_right_trimmed();
  if (switches & 0x04) o.with_stream_non_grounded_answer();
  if (switches & 0x08) o.with_stream_processed_params();
  if (switches & 0x10) o.quix_nested_xml();
  if (switches & 0x20) o.with_inclusive_stops({"<|END_OF_TURN|>"});
  if (switches & 0x40) o.with_exclusive_stops({"</s>"});
  if (switches & 0x80) o.with_stream_tool_actions();
  o.with_chunk_size(chunk % 4);
  // Stops of every kind: one that begins a token, overlapping ones, the empty one, a long one,
  // one of multi-byte characters, one equal to a token.
  switch ((chunk >> 2) % 8) {
    case 1: o.exclusive_stops.push_back("<|START"); break;
    case 2: o.inclusive_stops.insert(o.inclusive_stops.end(), {"abcd", "bc"}); break;
    case 3: o.exclusive_stops.push_back(""); break;
    case 4: o.exclusive_stops.push_back(std::string(64, '=') + "END"); break;
    case 5: o.exclusive_stops.push_back("\xC3\xA9!"); break;
    case 6: o.inclusive_stops.push_back("Answer:"); break;
    default: break;
  }
  return o;
}

// The text contains a token that opens a tool-call section: a stop there may cut the section
// anywhere, and how much of it was read before depends on the writes.
bool opens_tool_calls(const FilterOptions& options, const std::string& text) {
  for (const auto& [token, mode] : options.special_tokens) {
    if (mode == FilterMode::ToolAction && text.find(token) != std::string::npos) return true;
  }
  return false;
}

// What a whole stream adds up to, as a caller merges the writes' deltas and the flush's result.
struct Totals {
  std::string content;
  std::string reasoning;
  std::vector<FilterCitation> citations;
  std::map<std::size_t, std::string> search_queries;
  std::vector<AccumulatedToolCall> tool_calls;  // merged by index
  bool operator==(const Totals&) const = default;
};

void add_call(std::vector<AccumulatedToolCall>& calls, const AccumulatedToolCall& later) {
  auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.index == later.index; });
  if (it == calls.end()) {
    calls.push_back(later);
    return;
  }
  if (!later.id.empty()) it->id = later.id;
  if (!later.name.empty()) it->name = later.name;
  it->arguments += later.arguments;
  for (const FilterToolParameter& p : later.processed_params) {
    if (!it->processed_params.empty() && it->processed_params.back().name == p.name) {
      it->processed_params.back().value_delta += p.value_delta;
    } else {
      it->processed_params.push_back(p);
    }
  }
}

Totals totals(const FilterAggregatedResult& writes, const FilterAggregatedResult& flush) {
  Totals t;
  for (const FilterAggregatedResult* part : {&writes, &flush}) {
    t.content += part->content.value_or("");
    t.reasoning += part->reasoning.value_or("");
    t.citations.insert(t.citations.end(), part->citations.begin(), part->citations.end());
    for (const SearchQueryDelta& q : part->search_queries) t.search_queries[q.index] += q.text;
    for (const AccumulatedToolCall& call : part->tool_calls) add_call(t.tool_calls, call);
  }
  std::stable_sort(t.tool_calls.begin(), t.tool_calls.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return t;
}

bool contains_stop(const FilterOptions& options, const std::string& text) {
  for (const auto* stops : {&options.inclusive_stops, &options.exclusive_stops}) {
    for (const std::string& stop : *stops) {
      if (text.find(stop) != std::string::npos) return true;
    }
  }
  return false;
}

// The same stream in one write, for comparison with the split run.
Totals in_one_write(const FilterOptions& options, const std::string& text) {
  FilterImpl filter = new_filter(options);
  const FilterAggregatedResult writes = aggregate(filter.write_text(text));
  return totals(writes, filter.flush_partials());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const FilterOptions options = options_from(data[0], data[1], data[2]);
  std::uint32_t split_state = data[3];
  // Python hands the filter valid UTF-8; the C face hands it any bytes, cut anywhere.
  const bool raw_bytes = (data[2] & 0x80) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::string text = raw_bytes ? std::string(input) : orvane_tavrin::utf8::decode_lossy(input);

  work_meter::units = 0;
  FilterImpl filter = new_filter(options);
  std::vector<FilterOutput> outputs;
  std::size_t at = 0;
  while (at < text.size()) {
    split_state = split_state * 1103515245u + 12345u;
    std::size_t end = std::min(text.size(), at + 1 + (split_state >> 16) % 12);
    while (!raw_bytes && !orvane_tavrin::utf8::is_char_boundary(text, end)) ++end;
    for (auto& out : filter.write_text(std::string_view(text).substr(at, end - at))) outputs.push_back(std::move(out));
    at = end;
  }
  const FilterAggregatedResult final_result = filter.flush_partials();
  check(filter.done(), "a flushed filter is done");
  check(filter.write_text("more").empty(), "a finished filter writes nothing");
  check(filter.flush_partials() == FilterAggregatedResult{}, "a finished filter flushes nothing");

  // Work proportional to the stream, whatever its content and split.
  if (std::getenv("FILTER_FUZZ_SHOW_WORK")) std::fprintf(stderr, "work %zu for %zu bytes\n", work_meter::units, text.size());
  if (work_meter::units > kWorkPerByte * (text.size() + 64)) {
    std::fprintf(stderr, "work %zu for %zu bytes\n", work_meter::units, text.size());
    check(false, "work stays linear");
  }

  const FilterAggregatedResult result = aggregate(std::move(outputs));
  for (const auto* field : {&result.content, &result.reasoning, &final_result.content, &final_result.reasoning}) {
    if (*field) check(orvane_tavrin::utf8::is_valid(**field), "output is valid UTF-8");
  }

  // Without tokens or stops every character comes out exactly once, less trimmed whitespace.
  if (options.special_tokens.empty() && options.inclusive_stops.empty() && options.exclusive_stops.empty()) {
    std::string expected = orvane_tavrin::utf8::decode_lossy(text);
    if (options.settings.right_trimmed) expected.resize(expected.size() - orvane_tavrin::utf8::trailing_whitespace_bytes(expected));
    if (options.settings.left_trimmed) expected.erase(0, orvane_tavrin::utf8::leading_whitespace_bytes(expected));
    const std::string got = result.content.value_or("") + final_result.content.value_or("");
    check(got == expected, "plain text comes out exactly once");
  }

  // What the stream adds up to does not depend on where the writes were cut, stops included,
  // except for a stop inside a tool-call section.
  if (!contains_stop(options, text) || !opens_tool_calls(options, text)) {
    check(totals(result, final_result) == in_one_write(options, text), "the result does not depend on the split");
  }
  return 0;
}
