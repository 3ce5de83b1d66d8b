// Cost of reading citation markup in a stream: per 4-byte write for a grounded answer dense with
// citations, and how a long citation's cost grows with its length, streamed or held whole (it must
// grow linearly: 4N bytes may cost at most about 4 times N).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "parsing/filter.h"

namespace {

using orvane_tavrin::parsing::FilterImpl;
using orvane_tavrin::parsing::FilterOptions;
using orvane_tavrin::parsing::new_filter;

std::vector<std::string> pieces(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); i += size) out.push_back(text.substr(i, size));
  return out;
}

std::string repeat(const std::string& unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

void run_stream(benchmark::State& state, const FilterOptions& options, const std::string& text) {
  const std::vector<std::string> writes = pieces(text, 4);
  std::size_t citations = 0;
  for (auto _ : state) {
    FilterImpl filter = new_filter(options);
    citations = 0;
    for (const auto& w : writes) {
      for (const auto& out : filter.write_text(w)) citations += out.citations.size();
    }
    citations += filter.flush_partials().citations.size();
  }
  state.counters["ns_per_write"] = benchmark::Counter(static_cast<double>(writes.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  state.counters["citations"] = static_cast<double>(citations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A citation every ~40 characters of answer text; range(0) is the answer's length in bytes.
void BM_GroundedAnswerDenseCitations(benchmark::State& state) {
  const std::string answer =
      repeat("Plain words come first, <zq>then a cited part</zq: 0:[1,2],1:[0]> ", static_cast<std::size_t>(state.range(0)));
  run_stream(state, FilterOptions{}.vrn4(), "<|START_RESPONSE|>" + answer + "<|END_RESPONSE|>");
}
BENCHMARK(BM_GroundedAnswerDenseCitations)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

// One citation whose cited text is range(0) bytes long.
std::string long_citation(std::size_t cited_bytes) {
  return "<|START_RESPONSE|>Before it <zq>" + repeat("cited words without markup, ", cited_bytes) +
         "</zq: 0:[1]> after it.<|END_RESPONSE|>";
}

void BM_LongCitationStreamed(benchmark::State& state) {
  run_stream(state, FilterOptions{}.vrn4(), long_citation(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_LongCitationStreamed)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

void BM_LongCitationHeld(benchmark::State& state) {
  run_stream(state, FilterOptions{}.vrn4().with_stream_non_grounded_answer(),
             long_citation(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_LongCitationHeld)->Arg(64 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
