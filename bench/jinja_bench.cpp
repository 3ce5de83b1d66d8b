// Compile-plus-render cost of real chat templates over a long conversation (the renderer compiles a
// fresh environment for every prompt), next to compile-only and render-only costs.
// The templates and the conversation come from the shared Jinja conformance suite; set
// TAVRIN_CONFORMANCE_DIR when it is not at ../shared/conformance beside the repository.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "json/json_text.h"
#include "templating/jinja_env.h"

namespace {

using orvane_tavrin::json::Json;

// The two templates jinja_vs_python.py compares on; keep both lists in step.
constexpr const char* kTemplates[] = {"Qwen-Qwen3-0.6B", "google-gemma-4-31B-it"};
constexpr const char* kFixture = "tool call with text, answer and follow-up";
constexpr int kRepeats = 25;  // the fixture's five messages, repeated: 125 messages

std::string conformance_dir() {
  if (const char* dir = std::getenv("TAVRIN_CONFORMANCE_DIR")) return std::string(dir) + "/jinja";
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../../shared/conformance/jinja";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Workload {
  std::string source;
  Json context;
};

Workload load(const std::string& stem) {
  Workload w;
  w.source = read_file(conformance_dir() + "/chat_templates/" + stem + ".jinja");
  const Json suite = orvane_tavrin::json::parse(read_file(conformance_dir() + "/chat_templates.json"));
  for (const auto& test : suite.at("tests")) {
    if (test.at("name").get<std::string>() != stem + ": " + kFixture) continue;
    w.context = test.at("context");
    Json messages = Json::array();
    for (int i = 0; i < kRepeats; ++i) {
      for (const auto& m : test.at("context").at("messages")) messages.push_back(m);
    }
    w.context["messages"] = messages;
    return w;
  }
  throw std::runtime_error("fixture not found for " + stem);
}

void BM_CompileAndRender(benchmark::State& state, const char* stem) {
  const Workload w = load(stem);
  size_t bytes = 0;
  for (auto _ : state) {
    auto env = orvane_tavrin::templating::get_jinja_env("chat_template.jinja", w.source);
    std::string out = env.chat_template.render(w.context);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_CompileOnly(benchmark::State& state, const char* stem) {
  const Workload w = load(stem);
  for (auto _ : state) {
    auto env = orvane_tavrin::templating::get_jinja_env("chat_template.jinja", w.source);
    benchmark::DoNotOptimize(env);
  }
}

void BM_RenderOnly(benchmark::State& state, const char* stem) {
  const Workload w = load(stem);
  const auto env = orvane_tavrin::templating::get_jinja_env("chat_template.jinja", w.source);
  for (auto _ : state) {
    std::string out = env.chat_template.render(w.context);
    benchmark::DoNotOptimize(out);
  }
}

const bool kRegistered = [] {
  for (const char* stem : kTemplates) {
    benchmark::RegisterBenchmark((std::string("BM_CompileAndRender/") + stem).c_str(), BM_CompileAndRender, stem)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_CompileOnly/") + stem).c_str(), BM_CompileOnly, stem)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_RenderOnly/") + stem).c_str(), BM_RenderOnly, stem)->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
