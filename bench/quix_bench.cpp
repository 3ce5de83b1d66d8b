// Quix tool calls whose parameter text is long, streamed in small writes: the work must grow
// linearly with the text (compare the times of N and 4N bytes).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "parsing/filter.h"

namespace {

using orvane_tavrin::parsing::FilterImpl;
using orvane_tavrin::parsing::FilterOptions;
using orvane_tavrin::parsing::new_filter;

constexpr std::size_t kWriteSize = 16;

std::string filler(std::size_t bytes, const std::string& unit) {
  std::string text;
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

std::vector<std::string> writes_of(const std::string& text) {
  std::vector<std::string> writes;
  for (std::size_t at = 0; at < text.size(); at += kWriteSize) writes.push_back(text.substr(at, kWriteSize));
  return writes;
}

void stream(benchmark::State& state, const FilterOptions& options, const std::string& text) {
  const std::vector<std::string> writes = writes_of(text);
  for (auto _ : state) {
    FilterImpl filter = new_filter(options);
    std::size_t deltas = 0;
    for (const std::string& w : writes) deltas += filter.write_text(w).size();
    benchmark::DoNotOptimize(deltas);
    benchmark::DoNotOptimize(filter.flush_partials());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

std::string flat_call(const std::string& param_text, bool is_string) {
  return std::string(
             "<quix:tool_calls><quix:tool_call id=\"0\" name=\"f\"><quix:tool_param name=\"p\" string=\"") +
         (is_string ? "true" : "false") + "\">" + param_text +
         "</quix:tool_param></quix:tool_call></quix:tool_calls>";
}

std::string nested_call(const std::string& leaf_text, const char* type) {
  return std::string("<quix:tool_calls><quix:tool_call id=\"0\" name=\"f\"><quix:value name=\"p\" type=\"") +
         type + "\">" + leaf_text + "</quix:value></quix:tool_call></quix:tool_calls>";
}

const std::string kProse = "the quick brown fox jumps over the lazy dog, \"twice\"\n";
const std::string kEntities = "a &lt; b &amp;&amp; c &gt; d &quot;e&quot; ";
const std::string kJson = "[1, 2.5, true, null, {\"k\": \"v\"}], ";

void BM_FlatStringParam(benchmark::State& state) {
  stream(state, FilterOptions().vrn5(), flat_call(filler(state.range(0), kProse), true));
}
void BM_FlatStringParamWithEntities(benchmark::State& state) {
  stream(state, FilterOptions().vrn5(), flat_call(filler(state.range(0), kEntities), true));
}
void BM_FlatJsonParamProcessed(benchmark::State& state) {
  stream(state, FilterOptions().vrn5().with_stream_processed_params(),
         flat_call(filler(state.range(0), kJson), false));
}
void BM_NestedRawLeaf(benchmark::State& state) {
  stream(state, FilterOptions().vrn5().quix_nested_xml(), nested_call(filler(state.range(0), kProse), "raw"));
}
void BM_NestedJsonLeaf(benchmark::State& state) {
  stream(state, FilterOptions().vrn5().quix_nested_xml(), nested_call(filler(state.range(0), kJson), "json"));
}

// Many small parameters in a single write (as a whole output is written section by section): each
// tag is found once, not searched for again from every earlier parameter. Sizes stay below 1 MiB,
// where the list of deltas itself (tens of MB) makes allocation and page faults dominate.
void BM_FlatManyParamsOneWrite(benchmark::State& state) {
  std::string params;
  for (std::int64_t i = 0; params.size() < static_cast<std::size_t>(state.range(0)); ++i) {
    params += "<quix:tool_param name=\"p" + std::to_string(i) + "\" string=\"false\">" + std::to_string(i) +
              "</quix:tool_param>";
  }
  const std::string text = "<quix:tool_calls><quix:tool_call id=\"0\" name=\"f\">" + params +
                           "</quix:tool_call></quix:tool_calls>";
  const FilterOptions options = FilterOptions().vrn5();
  for (auto _ : state) {
    FilterImpl filter = new_filter(options);
    benchmark::DoNotOptimize(filter.write_text(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_NestedManyValuesOneWrite(benchmark::State& state) {
  std::string values;
  for (std::int64_t i = 0; values.size() < static_cast<std::size_t>(state.range(0)); ++i) {
    values += "<quix:value name=\"p" + std::to_string(i) + "\" type=\"list\"><quix:value type=\"json\">" +
              std::to_string(i) + "</quix:value></quix:value>";
  }
  const std::string text = "<quix:tool_calls><quix:tool_call id=\"0\" name=\"f\">" + values +
                           "</quix:tool_call></quix:tool_calls>";
  const FilterOptions options = FilterOptions().vrn5().quix_nested_xml();
  for (auto _ : state) {
    FilterImpl filter = new_filter(options);
    benchmark::DoNotOptimize(filter.write_text(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

constexpr std::int64_t kN = 256 << 10;

BENCHMARK(BM_FlatStringParam)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_FlatStringParamWithEntities)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_FlatJsonParamProcessed)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_NestedRawLeaf)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_NestedJsonLeaf)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_FlatManyParamsOneWrite)->Arg(kN / 4)->Arg(kN);
BENCHMARK(BM_NestedManyValuesOneWrite)->Arg(kN / 4)->Arg(kN);

}  // namespace
