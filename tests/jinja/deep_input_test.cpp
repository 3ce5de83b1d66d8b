// Templates and values that nest deeply, rendered through the entry points on threads of the sizes
// callers give us. Every render must end in its output or in a clear error; each runs in a child
// process, so an overflow fails its test instead of the run.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "errors/tavrin_error.h"
#include "memory/on_small_stack.h"
#include "memory/stack_room.h"
#include "templating/options.h"
#include "templating/render.h"
#include "templating/render_config.h"

namespace orvane_tavrin::templating {
namespace {

using testing::on_small_stack;

constexpr bool kSanitized = memory::kLargeFrames;

constexpr const char* kTooDeep = "template nesting too deep";
constexpr const char* kRecursion = "maximum recursion depth exceeded";
constexpr std::size_t kThreadSizes[] = {128u << 10, 256u << 10, 1u << 20};

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// "ok: " and the output, or "error: " and the error's text.
std::string outcome(std::string (*render)(const RenderVrn4Options&), const RenderVrn4Options& options) {
  try {
    return "ok: " + render(options);
  } catch (const errors::TavrinError& e) {
    return std::string("error: ") + e.what();
  }
}

RenderVrn4Options caller_template(const std::string& text) {
  RenderVrn4Options options;
  options.use_jinja = true;
  options.template_jinja = text;
  options.additional_template_fields = {{"a", json::Json::array({1})}};
  return options;
}

// Renders a caller template on a thread of `stack_bytes`, in a child process.
testing::ChildOutcome render_caller_template(std::size_t stack_bytes, const std::string& text) {
  return on_small_stack(stack_bytes, [&text] { return outcome(render_vrn4, caller_template(text)); });
}

bool rendered(const testing::ChildOutcome& o) { return o.finished && o.result.rfind("ok: ", 0) == 0; }
bool failed_with(const testing::ChildOutcome& o, const char* message) {
  return o.finished && o.result.rfind("error: ", 0) == 0 && o.result.find(message) != std::string::npos;
}
// Refused with one of the engine's errors for what the thread's stack cannot hold: while parsing,
// in a call, or in a walk through a value.
bool refused_for_stack(const testing::ChildOutcome& o) {
  return failed_with(o, kTooDeep) || failed_with(o, kRecursion) || failed_with(o, "value nesting too deep") ||
         failed_with(o, "too deep for this thread's stack");
}

// A chain adds a level to the tree with every link, though it has no brackets: each pass over the
// tree (parse, resolve, evaluate, destroy) would recurse once per link.
TEST(DeepInput, ChainsOfAHundredThousandLinksAreRefused) {
  constexpr std::size_t n = 100'000;
  const struct {
    const char* shape;
    std::string text;
  } cases[] = {
      {"filters", "{{ 1" + repeat("|abs", n) + " }}"},
      {"text filters", "{{ 'x'" + repeat("|replace('a', 'b')", n) + " }}"},
      {"or", "{{ a" + repeat(" or a", n) + " }}"},
      {"and", "{{ a" + repeat(" and a", n) + " }}"},
      {"attributes", "{{ a" + repeat(".a", n) + " }}"},
      {"items", "{{ a" + repeat("[0]", n) + " }}"},
      {"calls", "{{ a" + repeat("(1)", n) + " }}"},
      {"sum", "{{ 1" + repeat(" + 1", n) + " }}"},
      {"product", "{{ 1" + repeat(" * 1", n) + " }}"},
      {"power", "{{ 1" + repeat(" ** 1", n) + " }}"},
      {"inline if", "{{ 1" + repeat(" if a", n) + " }}"},
      {"inline else", "{{ 1" + repeat(" if a else 1", n) + " }}"},
      {"never evaluated", "{% if false %}{{ 1" + repeat("|abs", n) + " }}{% endif %}"},
      {"in a macro default", "{% macro m(x=a" + repeat(".a", n) + ") %}{% endmacro %}"},
  };
  for (const auto& c : cases) {
    const auto o = render_caller_template(8u << 20, c.text);
    EXPECT_TRUE(failed_with(o, kTooDeep)) << c.shape << ": " << o.result.substr(0, 200);
  }
}

// Chains whose links do not nest in the tree render at any length; so do the chains real templates
// write, on every thread size. Under the sanitizer the stack guard keeps more free than the smallest
// thread has, so there it may refuse them cleanly.
TEST(DeepInput, FlatAndRealisticChainsRender) {
  const struct {
    const char* shape;
    std::string text;
    std::string expected;
  } cases[] = {
      {"100,000 ~ pieces", "{{ 'a'" + repeat(" ~ 'a'", 100'000) + " }}", repeat("a", 100'001)},
      {"100,000 comparisons", "{{ 1" + repeat(" <= 1", 100'000) + " }}", "True"},
      {"a dozen filters", "{{ ' A '" + repeat("|trim|lower|upper", 4) + " }}", "A"},
      {"300 ~ pieces", "{{ a[0]" + repeat(" ~ a[0]", 299) + " }}", repeat("1", 300)},
      {"150 additions", "{{ 0" + repeat(" + a[0]", 150) + " }}", "150"},
      {"150 filters", "{{ -1" + repeat("|abs", 150) + " }}", "1"},
  };
  for (const std::size_t stack : kThreadSizes) {
    for (const auto& c : cases) {
      const auto o = render_caller_template(stack, c.text);
      if (kSanitized && refused_for_stack(o)) continue;
      EXPECT_EQ(o.result, "ok: " + c.expected) << c.shape << " on " << (stack >> 10) << " KiB";
    }
  }
}

// 500 nested macro calls, the documented limit, render on a 1 MiB thread; a smaller thread may refuse
// them, but only with the engine's error. Frames are several times larger under the sanitizer.
TEST(DeepInput, MacroRecursionWithinTheCallLimit) {
  const std::string text =
      "{% macro m(n) %}{% if n > 0 %}{{ m(n - 1) }}{% else %}bottom{% endif %}{% endmacro %}{{ m(499) }}";
  for (const std::size_t stack : kThreadSizes) {
    const auto o = render_caller_template(stack, text);
    if (stack >= (1u << 20) && !kSanitized) {
      EXPECT_EQ(o.result, "ok: bottom");
    } else {
      EXPECT_TRUE(o.result == "ok: bottom" || refused_for_stack(o)) << (stack >> 10) << " KiB: " << o.result;
    }
  }
  const auto over = render_caller_template(8u << 20, "{% macro m(n) %}{{ m(n - 1) }}{% endmacro %}{{ m(1) }}");
  EXPECT_TRUE(failed_with(over, kRecursion)) << over.result;
}

// A value nested 250 levels, walked by every pass that recurses through values.
TEST(DeepInput, WalksThroughADeepValue) {
  const std::string text =
      "{% set ns = namespace(v=1) %}{% for i in range(250) %}{% set ns.v = [ns.v] %}{% endfor %}"
      "{{ ns.v == ns.v }} {{ [ns.v] <= [ns.v] }} {{ ns.v|pprint|length }} {{ ns.v|tojson|length }} "
      "{% for x in [ns.v] recursive %}{{ loop(x) if x is iterable }}{% endfor %}.";
  const std::string expected = "ok: True True 501 501.";  // the blank before a block tag after a tag is stripped
  for (const std::size_t stack : kThreadSizes) {
    const auto o = render_caller_template(stack, text);
    if (stack >= (1u << 20) && !kSanitized) {
      EXPECT_EQ(o.result, expected);
    } else {
      EXPECT_TRUE(o.result == expected || refused_for_stack(o))
          << (stack >> 10) << " KiB: " << o.result;
    }
  }
}

// Tool parameters nested 100 and 200 levels through the built-in template that prints them as nested
// elements, one macro call per level.
TEST(DeepInput, NestedToolParametersInTheNestedTemplate) {
  using namespace config_json;
  for (const std::size_t depth : {100u, 200u}) {
    const std::string parameters = "{\"p\": " + repeat("[", depth - 1) + "1" + repeat("]", depth - 1) + "}";
    const Json config = {{"template_id", "vrn5-nested-xml"},
                         {"messages", {message("user", Json::array({text("weather?")})),
                                       message("chatbot", Json::array(), Json::array({tool_call("c1", "get_weather", parameters)}))}}};
    for (const std::size_t stack : kThreadSizes) {
      const auto o = on_small_stack(stack, [&config] {
        try {
          return "ok: " + config_json::render(Version::Vrn5, config);
        } catch (const errors::TavrinError& e) {
          return std::string("error: ") + e.what();
        }
      });
      const bool full = o.result.find("<quix:value type=\"json\">1</quix:value>") != std::string::npos &&
                        o.result.find(repeat("</quix:value>", depth)) != std::string::npos;
      if (stack >= (1u << 20) && !kSanitized) {
        EXPECT_TRUE(rendered(o) && full) << depth << " levels: " << o.result.substr(0, 300);
      } else {
        EXPECT_TRUE((rendered(o) && full) || refused_for_stack(o))
            << depth << " levels on " << (stack >> 10) << " KiB: " << o.result.substr(0, 300);
      }
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
