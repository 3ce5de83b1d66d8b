// Cost of the streaming filter's write loop: per 4-byte write, and how a stream's total cost
// grows with its length (it must grow linearly).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "parsing/filter.h"

namespace {

using orvane_tavrin::parsing::FilterImpl;
using orvane_tavrin::parsing::FilterOptions;
using orvane_tavrin::parsing::new_filter;

std::vector<std::string> four_byte_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < text.size(); i += 4) tokens.push_back(text.substr(i, 4));
  return tokens;
}

std::string repeat(const std::string& unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

void run_stream(benchmark::State& state, const FilterOptions& options, const std::vector<std::string>& tokens,
                std::size_t bytes) {
  for (auto _ : state) {
    FilterImpl filter = new_filter(options);
    for (const auto& token : tokens) benchmark::DoNotOptimize(filter.write_text(token));
    benchmark::DoNotOptimize(filter.flush_partials());
  }
  state.counters["ns_per_write"] = benchmark::Counter(static_cast<double>(tokens.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_DefaultOptions4ByteWrites(benchmark::State& state) {
  const std::string text = repeat("The quick brown fox jumps over the lazy dog. ", 64 * 1024);
  run_stream(state, FilterOptions{}, four_byte_tokens(text), text.size());
}
BENCHMARK(BM_DefaultOptions4ByteWrites)->Unit(benchmark::kMillisecond);

void BM_Vrn4ReasoningAndAnswer4ByteWrites(benchmark::State& state) {
  const std::string text = "<|START_THINKING|>" + repeat("I should look at the numbers first. ", 32 * 1024) +
                           "<|END_THINKING|><|START_RESPONSE|>" +
                           repeat("The answer is forty-two, as computed. ", 32 * 1024) + "<|END_RESPONSE|>";
  run_stream(state, FilterOptions{}.vrn4(), four_byte_tokens(text), text.size());
}
BENCHMARK(BM_Vrn4ReasoningAndAnswer4ByteWrites)->Unit(benchmark::kMillisecond);

// Ignore mode keeps everything pending until a heading arrives: total cost must stay linear.
void BM_IgnoreModeStream(benchmark::State& state) {
  const std::string text = repeat("Relevant: doc <1>, doc <2> | Answer soon. ", static_cast<std::size_t>(state.range(0)));
  run_stream(state, FilterOptions{}.handle_rag(), four_byte_tokens(text), text.size());
}
BENCHMARK(BM_IgnoreModeStream)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

// A long run of whitespace in reasoning is held back by right trimming until text follows.
void BM_HeldWhitespaceStream(benchmark::State& state) {
  const std::string text =
      "<|START_THINKING|>a" + std::string(static_cast<std::size_t>(state.range(0)), ' ') + "b<|END_THINKING|>";
  run_stream(state, FilterOptions{}.vrn4(), four_byte_tokens(text), text.size());
}
BENCHMARK(BM_HeldWhitespaceStream)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// On a shared machine the fastest of several repetitions is the steadiest figure for a ratio.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Pseudo-random text over a small alphabet, so that stops drawn from it begin all over the text.
std::string random_text(std::size_t bytes, std::uint32_t seed) {
  const std::string alphabet = "abcdefgh";
  std::string out;
  out.reserve(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += alphabet[(seed >> 16) % alphabet.size()];
  }
  return out;
}

std::vector<std::string> distinct_stops(std::size_t count) {
  std::vector<std::string> stops;
  stops.reserve(count);
  for (std::size_t i = 0; i < count; ++i) stops.push_back(random_text(12, static_cast<std::uint32_t>(i)) + "!");
  return stops;
}

// A stop of N characters arriving one character per write and broken off just before its end:
// each write must cost the same whatever N is, so the stream costs O(N).
void BM_LongStopOneCharPerWrite(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::string stop = std::string(length, 'x') + "!";
  std::vector<std::string> tokens(length, "x");
  tokens.emplace_back("?");
  run_stream(state, FilterOptions{}.with_exclusive_stops({stop}), tokens, length + 1);
}
BENCHMARK(BM_LongStopOneCharPerWrite)->Arg(25'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// Building a filter: near-linear in the number of stops.
void BM_BuildWithManyStops(benchmark::State& state) {
  FilterOptions options = FilterOptions{}.vrn4();
  options.with_exclusive_stops(distinct_stops(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(new_filter(options));
}
BENCHMARK(BM_BuildWithManyStops)->Arg(8'000)->Arg(32'000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// 32,000 stops over text in which their beginnings keep appearing: a stream's cost grows with its
// length only.
void BM_ManyStopsStream(benchmark::State& state) {
  FilterOptions options;
  options.with_exclusive_stops(distinct_stops(32'000));
  const std::string text = random_text(static_cast<std::size_t>(state.range(0)), 7);
  const FilterImpl built = new_filter(options);
  const std::vector<std::string> tokens = four_byte_tokens(text);
  for (auto _ : state) {
    state.PauseTiming();  // a copy of the filter: building it is measured above
    FilterImpl filter = built;
    state.ResumeTiming();
    for (const auto& token : tokens) benchmark::DoNotOptimize(filter.write_text(token));
    benchmark::DoNotOptimize(filter.flush_partials());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ManyStopsStream)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
