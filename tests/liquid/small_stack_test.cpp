// Deeply nested templates and contexts on threads with small stacks: each ends in a render or a clear
// error, never in a crash. Every case runs in a child process, so a crash fails only its own case.
#include <gtest/gtest.h>

#include <string>

#include "json/json_text.h"
#include "liquid/template.h"
#include "memory/on_small_stack.h"
#include "memory/stack_room.h"
#include "templating/deep_json.h"

namespace orvane_tavrin::liquid {
namespace {

using json::Json;
using testing::on_small_stack;

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// An array holding an array ... `levels` deep, with 1 innermost.
Json nested_array(int levels) {
  Json value = 1;
  for (int i = 0; i < levels; ++i) value = Json::array({std::move(value)});
  return value;
}

// {"a": {"a": ... 1}} `levels` deep.
Json nested_object(int levels) {
  Json value = 1;
  for (int i = 0; i < levels; ++i) value = Json{{"a", std::move(value)}};
  return value;
}

// "ok" or the engine's error text; anything else (a crash) shows in the outcome.
std::string attempt(const std::string& source, const Json& context) {
  const auto parsed = try_parse(source);
  if (!parsed.ok()) return parsed.error().what();
  const auto rendered = try_render(parsed.value(), context);
  return rendered.ok() ? "ok" : rendered.error().what();
}

struct Case {
  const char* name;
  std::string source;
  Json context;
  bool may_refuse;  // else it must render, whatever the stack
};

TEST(SmallStack, DeepTemplatesAndContextsRenderOrFailCleanly) {
  const int n = 5000;
  const Json deep = Json{{"x", nested_array(json::kMaxNesting - 2)}, {"y", nested_object(json::kMaxNesting - 2)}};
  const Case cases[] = {
      {"nested if", repeat("{% if true %}", n) + "x" + repeat("{% endif %}", n), Json::object(), true},
      {"nested for", repeat("{% for i in (1..1) %}", n) + "x" + repeat("{% endfor %}", n), Json::object(),
       true},
      {"nested capture", repeat("{% capture c %}", n) + "x" + repeat("{% endcapture %}", n), Json::object(),
       true},
      {"nested case", repeat("{% case 1 %}{% when 1 %}", n) + "x" + repeat("{% endcase %}", n), Json::object(),
       true},
      {"nested liquid tags", repeat("{% liquid liquid ", 1) + repeat("liquid ", n) + "echo 1 %}", Json::object(),
       true},
      {"nested brackets", "{{ " + repeat("x[", n) + "0" + repeat("]", n) + " }}", Json::object(), true},
      {"nested ranges", "{{ " + repeat("(1..", n) + "1" + repeat(")", n) + " }}", Json::object(), true},
      {"long and chain", "{% if " + repeat("true and ", 50000) + "true %}x{% endif %}", Json::object(), false},
      {"long filter chain", "{{ 1" + repeat(" | abs", 50000) + " }}", Json::object(), false},
      {"deep context printed", "{{ x }}{{ y }}{{ x | join }}{{ x | first | size }}", deep, true},
      {"deep context compared", "{% if x == x and y == y %}{{ x | uniq | sort | size }}{% endif %}", deep,
       true},
      {"deep context in deep blocks", repeat("{% if true %}", 95) + "{{ x }}{{ y }}" + repeat("{% endif %}", 95),
       deep, true},
  };
  for (const std::size_t kib : {128u, 256u, 1024u}) {
    for (const Case& c : cases) {
      const auto outcome = on_small_stack(kib << 10, [&c] { return attempt(c.source, c.context); });
      EXPECT_TRUE(outcome.finished) << c.name << " on " << kib << " KiB: " << outcome.result;
      if (outcome.result != "ok") {
        // Under the sanitizer a small thread has less than the reserve kept free: everything may refuse.
        EXPECT_TRUE(c.may_refuse || memory::kLargeFrames) << c.name << " on " << kib << " KiB: " << outcome.result;
        EXPECT_NE(outcome.result.find("too deep"), std::string::npos) << c.name << " on " << kib << " KiB: " << outcome.result;
      }
    }
  }
}

// What the engine must render on the documented minimum stack: the deepest value the reader accepts,
// printed from inside a template's deepest blocks.
TEST(SmallStack, TheDeepestReadableValueRendersOnAOneMebibyteThread) {
  const std::string source = repeat("{% if true %}", 90) + "{{ x | size }}" + repeat("{% endif %}", 90);
  const Json context = Json{{"x", nested_array(json::kMaxNesting - 1)}};
  const auto outcome = on_small_stack(1u << 20, [&] { return attempt(source, context); });
  EXPECT_TRUE(outcome.finished) << outcome.result;
  if (testing::kLargeFrames && outcome.result.find("too deep") != std::string::npos) return;
  EXPECT_EQ(outcome.result, "ok");
}

}  // namespace
}  // namespace orvane_tavrin::liquid
