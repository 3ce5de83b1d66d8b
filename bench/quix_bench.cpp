// Quix tool calls whose parameter text is long, streamed in small writes: the work must grow
// linearly with the text (compare the times of N and 4N bytes). The Hostile ones do the same for
// text the readers can only wait past, streamed in 4-byte writes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "parsing/filter.h"

namespace {

using orvane_tavrin::parsing::FilterImpl;
using orvane_tavrin::parsing::FilterOptions;
using orvane_tavrin::parsing::new_filter;

std::string filler(std::size_t bytes, const std::string& unit) {
  std::string text;
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

std::vector<std::string> writes_of(const std::string& text, std::size_t write_size) {
  std::vector<std::string> writes;
  for (std::size_t at = 0; at < text.size(); at += write_size) writes.push_back(text.substr(at, write_size));
  return writes;
}

void stream(benchmark::State& state, const FilterOptions& options, const std::string& text,
            std::size_t write_size = 16) {
  const std::vector<std::string> writes = writes_of(text, write_size);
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

// Text that is no markup, with the characters that could begin or end a tag.
const std::string kJunk = "a < b > c, no tags here & no entities; ";
// An attribute value that never closes: no '>' ends its tag.
const std::string kOpenAttribute = "value & text < more text, ";

enum class Hostile {
  JunkOutsideCalls,   // before the first call
  JunkBetweenTags,    // flat: around a parameter; nested: at parameter level and inside a dict
  UnfinishedOpenTag,  // a call open tag, then in the next section a parameter or value open tag,
                      // each with an attribute value that never closes
  EntityLikeRun,      // parameter text made of beginnings of entities
  BlanksInsideTags,   // nested: a call open tag and a leaf close tag with long runs of blanks
};

std::string hostile_output(Hostile shape, bool nested, std::size_t bytes) {
  const std::string open = "<quix:tool_calls>";
  const std::string close = "</quix:tool_calls>";
  const std::string call_open = R"(<quix:tool_call id="0" name="f">)";
  const std::string param = nested ? R"(<quix:value name="p" type="raw">x</quix:value>)"
                                   : R"(<quix:tool_param name="p">x</quix:tool_param>)";
  const std::string call = call_open + param + "</quix:tool_call>";
  const std::string half = filler(bytes / 2, kJunk);
  switch (shape) {
    case Hostile::JunkOutsideCalls:
      return open + filler(bytes, kJunk) + call + close;
    case Hostile::JunkBetweenTags:
      if (nested) {
        return open + call_open + half + R"(<quix:value name="d" type="dict">)" + half + param +
               "</quix:value>" + "</quix:tool_call>" + close;
      }
      return open + call_open + half + param + half + "</quix:tool_call>" + close;
    case Hostile::UnfinishedOpenTag: {
      const std::string unclosed = filler(bytes / 2, kOpenAttribute);
      return open + R"(<quix:tool_call id="0" name=")" + unclosed + close + open + call_open +
             (nested ? R"(<quix:value name=")" : R"(<quix:tool_param name=")") + unclosed + close;
    }
    case Hostile::EntityLikeRun: {
      const std::string run = filler(bytes, "&am&quo&a&");
      if (nested)
        return open + call_open + R"(<quix:value name="p" type="raw">)" + run +
               "</quix:value></quix:tool_call>" + close;
      return open + call_open + R"(<quix:tool_param name="p">)" + run +
             "</quix:tool_param></quix:tool_call>" + close;
    }
    case Hostile::BlanksInsideTags: {
      const std::string blanks = filler(bytes / 2, " \n\t");
      return open + "<" + blanks + R"(quix:tool_call id="0" name="f"><quix:value name="p" type="raw">x</)" +
             blanks + "quix:value></quix:tool_call>" + close;
    }
  }
  return {};
}

// Arguments: bytes of hostile text, and 1 for processed parameters.
void BM_Hostile(benchmark::State& state, Hostile shape, bool nested) {
  FilterOptions options = FilterOptions().vrn5();
  if (nested) options.quix_nested_xml();
  if (state.range(1) != 0) options.with_stream_processed_params();
  stream(state, options, hostile_output(shape, nested, static_cast<std::size_t>(state.range(0))), 4);
}

constexpr std::int64_t kN = 256 << 10;

void hostile_sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t processed : {0, 1}) {
    b->Args({kN, processed});
    b->Args({4 * kN, processed});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Hostile, flat_junk_outside, Hostile::JunkOutsideCalls, false)->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, flat_junk_between, Hostile::JunkBetweenTags, false)->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, flat_unfinished_tag, Hostile::UnfinishedOpenTag, false)->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, flat_entity_run, Hostile::EntityLikeRun, false)->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, nested_junk_outside, Hostile::JunkOutsideCalls, true)->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, nested_junk_between, Hostile::JunkBetweenTags, true)->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, nested_unfinished_tag, Hostile::UnfinishedOpenTag, true)->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, nested_entity_run, Hostile::EntityLikeRun, true)->Apply(hostile_sizes);
BENCHMARK_CAPTURE(BM_Hostile, nested_blanks_in_tags, Hostile::BlanksInsideTags, true)->Apply(hostile_sizes);

BENCHMARK(BM_FlatStringParam)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_FlatStringParamWithEntities)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_FlatJsonParamProcessed)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_NestedRawLeaf)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_NestedJsonLeaf)->Arg(kN)->Arg(4 * kN);
BENCHMARK(BM_FlatManyParamsOneWrite)->Arg(kN / 4)->Arg(kN);
BENCHMARK(BM_NestedManyValuesOneWrite)->Arg(kN / 4)->Arg(kN);

}  // namespace
