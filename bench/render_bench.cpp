// Cost of a whole render through the entry points, for every built-in template, on a conversation of
// 20 and of 80 turns (each turn: a question, a tool call with its reasoning, the tool's result and a
// cited answer; 2 tools and 2 documents). The steps are also timed apart, so that the share of each
// shows: reading the configuration, building the template context (JSON, and the conversation in
// records), and rendering (the engine call: the engine's values built and the template run).
//
// Linear-cost cases, each at N and 4N (4N may cost at most about 4 times N): one long message text,
// and many escape keys that all occur in the text.
//
//   build/bench/render_bench --benchmark_filter='Total/'
//
// At a megabyte of text, glibc's allocator gives the pages of the freed render back to the kernel and
// faults them in again on the next one, which can cost more than the render itself. Run with
// MALLOC_TOP_PAD_=67108864 to keep them and see the library's own cost.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "jinja/context_values.h"
#include "json/json_text.h"
#include "liquid/json_convert.h"
#include "liquid/template.h"
#include "templating/builtin_templates.h"
#include "templating/engines.h"
#include "templating/options.h"
#include "templating/render.h"
#include "templating/render_context.h"

namespace {

using namespace orvane_tavrin::templating;
using orvane_tavrin::json::Json;
namespace jinja = orvane_tavrin::jinja;
namespace liquid = orvane_tavrin::liquid;

enum class Version { Vrn3, Vrn4, Vrn5 };

// One built-in template and how a configuration selects it.
struct Case {
  const char* name;
  Version version;
  const char* template_id;  // null: the version's built-in Liquid template
  const char* file;         // the embedded file
};

constexpr Case kCases[] = {
    {"vrn3-v1", Version::Vrn3, "vrn3-v1", "vrn3-v1.jinja"},
    {"vrn4-v1", Version::Vrn4, "vrn4-v1", "vrn4-v1.jinja"},
    {"vrn4-v2", Version::Vrn4, "vrn4-v2", "vrn4-v2.jinja"},
    {"vrn4-hf", Version::Vrn4, "vrn4-hf", "vrn4-hf.jinja"},
    {"vrn5", Version::Vrn5, "vrn5", "vrn5.jinja"},
    {"vrn5-no-escape", Version::Vrn5, "vrn5-no-escape", "vrn5-no-escape.jinja"},
    {"vrn5-nested-xml", Version::Vrn5, "vrn5-nested-xml", "vrn5-nested-xml.jinja"},
    {"vrn3-liquid", Version::Vrn3, nullptr, "vrn3.liquid"},
    {"vrn4-liquid", Version::Vrn4, nullptr, "vrn4.liquid"},
};

Json text_item(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

// The conversation bench/render_vs_jinja2.py builds: keep the two alike.
Json conversation_config(int turns) {
  Json messages = Json::array();
  for (int i = 0; i < turns; ++i) {
    const std::string n = std::to_string(i);
    const std::string call_id = "call_" + n;
    messages.push_back({{"role", "user"},
                        {"content", {text_item("Question " + n + ": what do the reports say about topic " + n +
                                               "? Please cite your sources & keep it <short>.")}}});
    messages.push_back(
        {{"role", "chatbot"},
         {"content", {{{"type", "thinking"}, {"thinking", "I will search the web for topic " + n + " first."}}}},
         {"tool_calls",
          {{{"id", call_id},
            {"name", "web_search"},
            {"parameters", R"({"query": "topic )" + n + R"(", "max_results": 3})"}}}}});
    messages.push_back({{"role", "tool"},
                        {"tool_call_id", call_id},
                        {"content",
                         {{{"type", "document"},
                           {"document",
                            {{"title", "Report on topic " + n},
                             {"url", "https://example.com/reports/" + n},
                             {"snippet", "Topic " + n + " grew by 12% in the \"last\" quarter, led by exports."}}}}}}});
    const std::string answer = "Topic " + n + " grew by 12% last quarter, led by exports.";
    messages.push_back(
        {{"role", "chatbot"},
         {"content", {text_item(answer)}},
         {"citations",
          {{{"start_index", 0},
            {"end_index", 33},
            {"text", answer.substr(0, 33)},
            {"sources", {{{"tool_call_index", i + 1}, {"tool_result_indices", {0}}}}},
            {"is_thinking", false}}}}});
  }
  messages.push_back({{"role", "user"}, {"content", {text_item("Thanks! Now summarise all of it in one line.")}}});
  const Json tools = {
      {{"name", "web_search"},
       {"description", "Searches the web and returns the best results."},
       {"parameters",
        {{"type", "object"},
         {"properties",
          {{"query", {{"type", "string"}, {"description", "What to search for"}}},
           {"max_results", {{"type", "integer"}, {"description", "How many results"}}}}},
         {"required", {"query"}}}}},
      {{"name", "lookup_weather"},
       {"description", "Gives the weather of a place."},
       {"parameters",
        {{"type", "object"},
         {"properties", {{"location", {{"type", "string"}}}, {"unit", {{"type", "string"}, {"enum", {"C", "F"}}}}}},
         {"required", {"location"}}}}},
  };
  const Json documents = {
      {{"title", "Company handbook"}, {"text", "Employees may work remotely two days a week."}},
      {{"title", "Travel policy"}, {"text", "Book flights at least 14 days ahead; economy class only."}},
  };
  return {{"messages", std::move(messages)},
          {"dev_instruction", "You are a concise research assistant."},
          {"documents", documents},
          {"available_tools", tools},
          {"escaped_special_tokens", {{"<|START_OF_TURN_TOKEN|>", "<START_OF_TURN>"},
                                      {"<|END_OF_TURN_TOKEN|>", "<END_OF_TURN>"}}}};
}

// The configuration with the case's template selected, as a face hands it to the reader.
Json config_for(const Case& c, Json config) {
  if (c.template_id != nullptr) {
    config["use_jinja"] = true;
    config["template_id"] = c.template_id;
  }
  return config;
}

std::string render_config(const Case& c, const Json& config) {
  switch (c.version) {
    case Version::Vrn3:
      return render_vrn3(RenderVrn3Options::deserialize(config));
    case Version::Vrn4:
      return render_vrn4(RenderVrn4Options::deserialize(config));
    case Version::Vrn5:
      return render_vrn5(RenderVrn4Options::deserialize(config));
  }
  return {};
}

// Calls `use` with the context of `config`; the context borrows from the options, which live until
// `use` returns.
template <class Use>
void with_context(const Case& c, const Json& config, Use use) {
  if (c.version == Version::Vrn3) {
    const RenderVrn3Options options = RenderVrn3Options::deserialize(config);
    use(vrn3_template_context(options));
  } else {
    const RenderVrn4Options options = RenderVrn4Options::deserialize(config);
    use(vrn4_template_context(options, c.template_id != nullptr, c.version == Version::Vrn5));
  }
}

std::string_view builtin_text(const Case& c) { return *builtin_template(c.file); }

void set_bytes(benchmark::State& state, const std::string& prompt) {
  state.counters["prompt_bytes"] = static_cast<double>(prompt.size());
}

// Configuration JSON to prompt: what a face's call costs once the caller's value is JSON.
void BM_Total(benchmark::State& state, const Case& c, int turns) {
  const Json config = config_for(c, conversation_config(turns));
  std::string prompt;
  for (auto _ : state) {
    prompt = render_config(c, config);
    benchmark::DoNotOptimize(prompt);
  }
  set_bytes(state, prompt);
}

void BM_ReadConfig(benchmark::State& state, const Case& c, int turns) {
  const Json config = config_for(c, conversation_config(turns));
  for (auto _ : state) {
    if (c.version == Version::Vrn3) {
      benchmark::DoNotOptimize(RenderVrn3Options::deserialize(config));
    } else {
      benchmark::DoNotOptimize(RenderVrn4Options::deserialize(config));
    }
  }
}

// The template context as a render builds it: JSON, and the conversation in records.
void BM_BuildContext(benchmark::State& state, const Case& c, int turns) {
  const Json config = config_for(c, conversation_config(turns));
  if (c.version == Version::Vrn3) {
    const RenderVrn3Options options = RenderVrn3Options::deserialize(config);
    for (auto _ : state) benchmark::DoNotOptimize(vrn3_template_context(options));
  } else {
    const RenderVrn4Options options = RenderVrn4Options::deserialize(config);
    for (auto _ : state) {
      benchmark::DoNotOptimize(
          vrn4_template_context(options, c.template_id != nullptr, c.version == Version::Vrn5));
    }
  }
}

// The engine call on a built context: the engine's values built and the template's run (compiled
// once). The call takes the context's records, so each run gets a copy, made outside the timing.
void BM_Render(benchmark::State& state, const Case& c, int turns) {
  const Json config = config_for(c, conversation_config(turns));
  with_context(c, config, [&](const TemplateContext& built) {
    std::string prompt;
    for (auto _ : state) {
      state.PauseTiming();
      TemplateContext context = built;
      state.ResumeTiming();
      prompt = c.template_id != nullptr ? render_jinja(builtin_text(c), context, true)
                                        : render_liquid(builtin_text(c), context);
      benchmark::DoNotOptimize(prompt);
    }
    set_bytes(state, prompt);
  });
}

// range(0): the length of one user message's text in bytes (a few escaped tokens and non-ASCII
// characters all through it).
void BM_LongMessageText(benchmark::State& state, const Case& c) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string unit = "Some long caller text \xC3\xA9\xE6\x97\xA5 with <|END_OF_TURN_TOKEN|> inside. ";
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  Json config = conversation_config(1);
  config["messages"].push_back({{"role", "user"}, {"content", {text_item(std::move(text))}}});
  config = config_for(c, std::move(config));
  for (auto _ : state) benchmark::DoNotOptimize(render_config(c, config));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// range(0): the number of escape keys; one user message holds every key once among other text, so
// the text grows with the keys.
void BM_ManyEscapeKeys(benchmark::State& state, const Case& c) {
  Json config = conversation_config(1);
  Json tokens = Json::object();
  std::string text;
  for (int k = 0; k < state.range(0); ++k) {
    const std::string id = std::to_string(k);
    tokens["<|TOKEN_" + id + "|>"] = "<TOKEN_" + id + ">";
    text += "text before token " + id + " <|TOKEN_" + id + "|> ";
  }
  config["escaped_special_tokens"] = std::move(tokens);
  config["messages"].push_back({{"role", "user"}, {"content", {text_item(std::move(text))}}});
  config = config_for(c, std::move(config));
  for (auto _ : state) benchmark::DoNotOptimize(render_config(c, config));
}

const Case& case_named(std::string_view name) {
  for (const Case& c : kCases) {
    if (c.name == name) return c;
  }
  std::abort();
}

const bool registered = [] {
  using Step = void (*)(benchmark::State&, const Case&, int);
  const std::pair<const char*, Step> steps[] = {{"Total", BM_Total},
                                                {"ReadConfig", BM_ReadConfig},
                                                {"BuildContext", BM_BuildContext},
                                                {"Render", BM_Render}};
  for (const auto& [step_name, step] : steps) {
    for (const Case& c : kCases) {
      for (const int turns : {20, 80}) {
        const std::string name = std::string(step_name) + "/" + c.name + "/turns:" + std::to_string(turns);
        benchmark::RegisterBenchmark(name.c_str(), step, c, turns)->Unit(benchmark::kMicrosecond);
      }
    }
  }
  for (const char* name : {"vrn4-v1", "vrn4-liquid"}) {
    const Case& c = case_named(name);
    benchmark::RegisterBenchmark((std::string("LongMessageText/") + name).c_str(), BM_LongMessageText, c)
        ->Arg(256 * 1024)
        ->Arg(1024 * 1024)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("ManyEscapeKeys/") + name).c_str(), BM_ManyEscapeKeys, c)
        ->Arg(2500)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
