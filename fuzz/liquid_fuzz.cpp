// Parses and renders arbitrary templates against a small fixed context, on a thread with a small
// stack. Every input must either render or fail with LiquidError; tight limits keep each run short.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "json/json_text.h"
#include "liquid/template.h"
#include "small_stack.h"

namespace {

namespace liquid = orvane_tavrin::liquid;

const liquid::Value& context() {
  static const liquid::Value value = liquid::to_value(orvane_tavrin::json::Json::parse(R"({
    "s": "Hello, World", "n": 42, "f": 2.5, "neg": -7, "t": true, "z": null, "e": "", "big": 9223372036854775807,
    "a": [1, 2, 3, "x", null, 2.5, [4, [5]]],
    "words": ["b", "a", "C"],
    "o": {"k": "v", "n": 1, "list": [{"title": "x", "n": 2}, {"title": "y"}]},
    "messages": [{"role": "USER", "content": [{"type": "text", "data": "hi"}]},
                 {"role": "CHATBOT", "content": [{"type": "thinking", "data": "hm"}, {"type": "text", "data": "yo"}]}]
  })"));
  return value;
}

liquid::RenderLimits limits() {
  liquid::RenderLimits l;
  l.max_output_bytes = 1 << 16;
  l.max_iterations = 20000;
  l.max_work = 1 << 20;
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const liquid::RenderLimits kLimits = limits();
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto work = [&] {
    try {
      const liquid::Template t = liquid::Template::parse(source);
      (void)t.render(context(), kLimits);
    } catch (const liquid::LiquidError&) {
    }
  };
  small_stack::run(work);
  return 0;
}
