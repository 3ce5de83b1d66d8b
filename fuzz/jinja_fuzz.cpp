// Compiles and renders arbitrary template text against a fixed chat context, with tight limits so that
// every input finishes quickly. Template errors are expected; anything else is a finding. Each input
// renders on a thread with a small stack; inputs up to 256 KiB from the start unless -max_len and
// -len_control say otherwise.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jinja/environment.h"
#include "small_stack.h"
#include "templating/jinja_env.h"

namespace {

using orvane_tavrin::json::Json;
namespace jinja = orvane_tavrin::jinja;

const Json& context() {
  static const Json value = Json::parse(R"({
    "messages": [
      {"role": "system", "content": "Be brief."},
      {"role": "user", "content": "Weather in S\u00e3o Paulo? <b>&</b>"},
      {"role": "assistant", "content": "", "reasoning_content": "think\nmore",
       "tool_calls": [{"id": "c1", "type": "function",
                       "function": {"name": "get_weather", "arguments": {"city": "S\u00e3o Paulo", "days": 2}}}]},
      {"role": "tool", "tool_call_id": "c1", "content": "{\"t\": 24.5}"},
      {"role": "assistant", "content": null}
    ],
    "tools": [{"type": "function", "function": {"name": "get_weather", "description": "Weather.",
               "parameters": {"type": "object", "properties": {"city": {"type": "string"}}, "required": ["city"]}}}],
    "add_generation_prompt": true, "bos_token": "<s>", "n": 3, "f": 2.5, "s": "a,b:c", "none": null
  })");
  return value;
}

const jinja::Environment& environment() {
  static const jinja::Environment env = [] {
    jinja::EnvironmentOptions options;
    options.trim_blocks = true;
    options.lstrip_blocks = true;
    options.limits.max_output_bytes = 256 << 10;
    options.limits.max_built_bytes = 4 << 20;
    options.limits.max_range_length = 10000;
    options.limits.max_work_steps = 200000;
    jinja::Environment e(options);
    e.add_filter("tojson", orvane_tavrin::templating::tojson);
    return e;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  small_stack::default_lengths(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  small_stack::run([source] {
    try {
      const jinja::Template t = environment().compile("fuzz.jinja", source);
      t.render(context());
    } catch (const jinja::TemplateError&) {
    }
  });
  return 0;
}
