// Render inputs found mishandled by the configuration and template fuzz targets, or by probing the
// render budgets with caller templates. Each must fail with the library's own error or render, and a
// caller template's cost must stay within what the budgets charge for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "errors/tavrin_error.h"
#include "json/json_text.h"
#include "templating/options.h"
#include "templating/render.h"

// Every allocation through operator new is counted, so a test can see what a render allocated. Not
// inlined: the compiler would take free() on what it sees as new's result for a mismatch.
namespace {
std::atomic<std::size_t> allocated_bytes{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  allocated_bytes += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;

// A number beyond the range of a double used to escape the reader as the JSON library's own
// out-of-range exception, which the faces do not catch.
TEST(RenderHardening, NumberBeyondDoubleIsAParseError) {
  for (const char* text : {"1e400", "-7e1508206330", "[1, 99E99999]", R"({"messages": [], "json_mode": 999999e666})"}) {
    try {
      json::parse(text);
      ADD_FAILURE() << text << " was read";
    } catch (const json::ParseError& error) {
      EXPECT_NE(std::string(error.what()).find("number overflow"), std::string::npos) << error.what();
    }
  }
}

TEST(RenderHardening, ToolCallParametersBeyondDoubleAreAJsonError) {
  RenderVrn4Options options;
  Message call;
  call.role = Role::Chatbot;
  call.tool_calls.push_back({"c1", "get_weather", R"({"days": 1e400})"});
  options.messages.push_back(call);
  for (const bool use_jinja : {false, true}) {
    options.use_jinja = use_jinja;
    options.template_jinja = "{{ messages | tojson }}";
    try {
      render_vrn4(options);
      ADD_FAILURE() << "rendered; use_jinja " << use_jinja;
    } catch (const TavrinError& error) {
      EXPECT_EQ(error.kind(), TavrinError::Kind::Json) << error.what();
    }
  }
}

// Tests and methods that only read a text (case tests, affix tests, a search from a start position)
// used to copy it, or decode it into four bytes per character, on every call. Those copies were not
// charged against the work budget, so a short loop over a long text ran for minutes.
std::size_t allocated_by_render(const RenderVrn4Options& options) {
  const std::size_t before = allocated_bytes.load();
  const std::string out = render_vrn4(options);
  return allocated_bytes.load() - before;
}

TEST(RenderHardening, ReadingALongTextDoesNotCopyIt) {
  const std::size_t length = 4u << 20;
  RenderVrn4Options options;
  options.use_jinja = true;
  options.additional_template_fields["big"] = std::string(length, 'X') + "Y";
  const std::string reads =
      "{{ big.isupper() }}{{ big.islower() }}{{ big is upper }}{{ big is lower }}{{ big.startswith('y') }}"
      "{{ big.endswith('X') }}{{ big is startingwith 'y' }}{{ big is endingwith 'X' }}{{ big.find('Y', 1) }}";
  options.template_jinja = reads;
  const std::size_t once = allocated_by_render(options);
  const std::string looped = "{% for i in range(20) %}" + reads + "{% endfor %}";
  options.template_jinja = looped;
  const std::size_t twenty_times = allocated_by_render(options);
  EXPECT_LT(twenty_times, once + length) << "once " << once << ", twenty times " << twenty_times;
}

}  // namespace
}  // namespace orvane_tavrin::templating
