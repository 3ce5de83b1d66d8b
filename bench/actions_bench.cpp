// Cost of reading JSON tool-call lists: a call whose parameters object is large pretty-printed JSON,
// streamed in 4-byte writes, with raw and with processed parameters. The Size benchmarks run the
// same shape at N and 4N bytes: the time must grow linearly (a ratio near 4, well below 5). The
// WaitingText ones do the same for text the reader must wait past: long runs of whitespace at every
// place a key or value may still follow, a long name, a long run of backslashes in a string (each
// write ends inside it), and free text before the first key.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/json_text.h"
#include "parsing/filter.h"

namespace {

using orvane_tavrin::parsing::FilterImpl;
using orvane_tavrin::parsing::FilterOptions;
using orvane_tavrin::parsing::new_filter;

// A parameters object of about `bytes` bytes once pretty-printed: a long list of search results
// (one big nested value) beside a few plain parameters.
std::string parameters_json(std::size_t bytes) {
  orvane_tavrin::json::Json params;
  params["query"] = "quarterly revenue of \"Acme\" in Zürich, 2024 \\ 2025";
  params["max_results"] = 50;
  params["documents"] = orvane_tavrin::json::Json::array();
  for (int i = 0; i % 32 != 0 || params.dump(4).size() < bytes; ++i) {
    params["documents"].push_back({{"id", i},
                                   {"title", "Report " + std::to_string(i)},
                                   {"snippet", "Revenue grew by 12.5% year on year, driven by new markets."},
                                   {"score", 0.75},
                                   {"tags", {"finance", "q3"}}});
  }
  params["safe"] = true;
  return params.dump(4);
}

std::string action_output(std::size_t bytes) {
  return "<|START_THINKING|>Searching.<|END_THINKING|><|START_ACTION|>[\n    {\n"
         "        \"tool_call_id\": \"0\",\n        \"tool_name\": \"search\",\n        \"parameters\": " +
         parameters_json(bytes) + "\n    }\n]<|END_ACTION|>";
}

std::vector<std::string> four_byte_writes(const std::string& text) {
  std::vector<std::string> writes;
  for (std::size_t i = 0; i < text.size(); i += 4) writes.push_back(text.substr(i, 4));
  return writes;
}

// Runs of `bytes / 8` whitespace or text bytes wherever the reader has to wait for more.
std::string waiting_text_output(std::size_t bytes) {
  const std::string run(bytes / 8, ' ');
  return "<|START_ACTION|>" + std::string(bytes / 8, 'x') + "[{\"tool_call_id\":" + run +
         "\"0\", \"tool_name\": \"" + std::string(bytes / 8, 'n') + "\"," + run + "\"parameters\":" + run +
         "{" + run + "\"text\":" + run + "\"a" + run + std::string(bytes / 16 * 2, '\\') + "b\"," + run + "\"n\": 1" + run + "}}]<|END_ACTION|>";
}

void stream_output(benchmark::State& state, bool processed, const std::string& output) {
  FilterOptions options = FilterOptions{}.vrn4();
  if (processed) options.with_stream_processed_params();
  const std::vector<std::string> writes = four_byte_writes(output);
  for (auto _ : state) {
    FilterImpl filter = new_filter(options);
    for (const auto& w : writes) benchmark::DoNotOptimize(filter.write_text(w));
    benchmark::DoNotOptimize(filter.flush_partials());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
  state.counters["writes"] = static_cast<double>(writes.size());
}

void stream(benchmark::State& state, bool processed, std::size_t bytes) {
  stream_output(state, processed, action_output(bytes));
}

void BM_Raw64KiB4ByteWrites(benchmark::State& state) { stream(state, false, 64 * 1024); }
BENCHMARK(BM_Raw64KiB4ByteWrites)->Unit(benchmark::kMillisecond);

void BM_Processed64KiB4ByteWrites(benchmark::State& state) { stream(state, true, 64 * 1024); }
BENCHMARK(BM_Processed64KiB4ByteWrites)->Unit(benchmark::kMillisecond);

void BM_RawSize(benchmark::State& state) { stream(state, false, static_cast<std::size_t>(state.range(0))); }
BENCHMARK(BM_RawSize)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

void BM_ProcessedSize(benchmark::State& state) {
  stream(state, true, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_ProcessedSize)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

void BM_RawWaitingText(benchmark::State& state) {
  stream_output(state, false, waiting_text_output(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_RawWaitingText)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

void BM_ProcessedWaitingText(benchmark::State& state) {
  stream_output(state, true, waiting_text_output(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ProcessedWaitingText)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
