/*
 * Tests the C result record that guarded_render builds around a conversion callback and a render
 * callback. Each case supplies the two callbacks, reads the record's two text fields back through
 * outcome, and compares both at once. The cases cover a prompt, renderer errors and other thrown
 * faults. In every case exactly one of the two fields is set.
 */
#include "ffi/render_result.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "ffi/fault_guard.h"

namespace orvane_tavrin::ffi {
namespace {

using errors::TavrinError;

// The texts of the result that guarded_render builds for `convert` and `render`, then released;
// "(null)" stands for a NULL field.
struct Outcome {
  std::string result;
  std::string error;
  // The defaulted equality compares both fields, so one EXPECT_EQ checks the whole record.
  bool operator==(const Outcome&) const = default;
};

Outcome outcome(const std::function<int()>& convert, const std::function<std::string(int)>& render) {
  CRenderResult* r = guarded_render(convert, render);
  EXPECT_NE(r, nullptr);
  // Returning early avoids dereferencing a null record; every expected case holds a "(null)", so
  // the empty outcome never matches.
  if (r == nullptr) return {};
  // The texts are copied into strings before release_render_result frees the record.
  Outcome out{r->result ? r->result : "(null)", r->error ? r->error : "(null)"};
  release_render_result(r);
  return out;
}

// Lets gtest print both texts when an EXPECT_EQ fails.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "result " << o.result << ", error " << o.error;
}

TEST(GuardedRender, EveryOutcomeHasExactlyOneText) {
  const auto converted = [] { return 7; };
  struct Case {
    const char* name;
    std::function<int()> convert;
    std::function<std::string(int)> render;
    Outcome expected;
  };
  // A NUL byte turns the prompt or message into a fixed error. An incomplete UTF-8 sequence such
  // as the lone byte C3 comes out as the replacement character EF BF BD. A throwing conversion
  // must stop before render runs.
  const Case cases[] = {
      {"prompt", converted, [](int n) { return "prompt " + std::to_string(n); }, {"prompt 7", "(null)"}},
      {"empty prompt", converted, [](int) { return std::string(); }, {"", "(null)"}},
      {"prompt with a NUL byte", converted, [](int) { return std::string("a\0b", 3); },
       {"(null)", "result contained null bytes"}},
      {"renderer error", converted,
       [](int) -> std::string { throw TavrinError::template_validation("invalid content type"); },
       {"(null)", "Template validation error: invalid content type"}},
      {"renderer error quoting half a character", converted,
       [](int) -> std::string { throw TavrinError::json("invalid literal; last read: '\xC3'"); },
       {"(null)", "JSON serialization error: invalid literal; last read: '\xEF\xBF\xBD'"}},
      {"renderer error with a NUL byte", converted,
       [](int) -> std::string { throw TavrinError::jinja_template(std::string("x\0y", 3)); },
       {"(null)", "error message contained null bytes"}},
      {"fault in the conversion", [&]() -> int { throw InternalFault("template is not valid UTF-8 (byte 0)"); },
       [](int) -> std::string { ADD_FAILURE() << "rendered after a failed conversion"; return ""; },
       {"(null)", "internal error: template is not valid UTF-8 (byte 0)"}},
      {"other fault in the render", converted, [](int) -> std::string { throw std::out_of_range("index"); },
       {"(null)", "internal error: index"}},
      {"fault without a message", converted, [](int) -> std::string { throw 1; },
       {"(null)", "internal error: unknown error"}},
  };
  // The case name labels any failing comparison.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.convert, c.render), c.expected) << c.name;
}

// Release must accept null as well as records from both builders.
TEST(ReleaseRenderResult, AcceptsNullAndBothKinds) {
  release_render_result(nullptr);
  release_render_result(render_error_result("null options pointer"));
  release_render_result(render_prompt_result("prompt"));
}

}  // namespace
}  // namespace orvane_tavrin::ffi
