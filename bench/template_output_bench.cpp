// Cost of the engines' output as a caller template's output grows, through render_vrn4: many small
// pieces written by a loop, and the same pieces captured into one variable and written once. Each
// is run at N and 4N; the cost must grow linearly (4N may cost at most about 4 times N).
#include <benchmark/benchmark.h>

#include <string>

#include "templating/options.h"
#include "templating/render.h"

namespace {

using namespace orvane_tavrin::templating;

enum class Engine { Jinja, Liquid };

// range(0): the pieces the loop writes.
std::string loop_template(Engine engine, bool captured, std::int64_t pieces) {
  const std::string n = std::to_string(pieces);
  if (engine == Engine::Jinja) {
    const std::string loop = "{% for i in range(" + n + ") %}<{{ i }}>{% endfor %}";
    return captured ? "{% set c %}" + loop + "{% endset %}{{ c }}" : loop;
  }
  const std::string loop = "{% for i in (1.." + n + ") %}<{{ i }}>{% endfor %}";
  return captured ? "{% capture c %}" + loop + "{% endcapture %}{{ c }}" : loop;
}

void BM_CallerTemplateOutput(benchmark::State& state, Engine engine, bool captured) {
  const std::string text = loop_template(engine, captured, state.range(0));
  RenderVrn4Options options;
  options.messages.push_back(Message{});
  options.messages.back().role = Role::User;
  if (engine == Engine::Jinja) {
    options.use_jinja = true;
    options.template_jinja = text;
  } else {
    options.template_ = text;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string prompt = render_vrn4(options);
    bytes = prompt.size();
    benchmark::DoNotOptimize(prompt);
  }
  state.counters["prompt_bytes"] = static_cast<double>(bytes);
}

const bool registered = [] {
  for (const auto& [name, engine] : {std::pair{"Jinja", Engine::Jinja}, std::pair{"Liquid", Engine::Liquid}}) {
    for (const bool captured : {false, true}) {
      const std::string bench = std::string("CallerTemplateOutput/") + name + (captured ? "/captured" : "/written");
      benchmark::RegisterBenchmark(bench.c_str(), BM_CallerTemplateOutput, engine, captured)
          ->Arg(64 * 1024)
          ->Arg(256 * 1024)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
