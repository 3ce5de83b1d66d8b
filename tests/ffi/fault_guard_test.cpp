/*
 * Tests run_guarded, which returns the value of the work it runs. When the work throws, it instead
 * hands the error callback one text prefixed with "internal error: ", using fixed texts for empty,
 * non-exception or NUL-bearing faults. std::bad_alloc is not converted and ends the process.
 */
#include "ffi/fault_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace orvane_tavrin::ffi {
namespace {

// What the guard reports for `work`: its value, or "error=" and the fault text.
std::string outcome(const std::function<std::string()>& work) {
  // The "error=" prefix added by the callback lets each expectation tell a fault text from a
  // returned value.
  return run_guarded(work, [](const std::string& error) { return "error=" + error; });
}

TEST(FaultGuard, ValueOfWorkThatSucceeds) {
  EXPECT_EQ(outcome([] { return std::string("fine"); }), "fine");
}

TEST(FaultGuard, EveryFaultBecomesOnePrefixedText) {
  struct Case {
    const char* name;
    std::function<std::string()> work;
    std::string expected;
  };
  const Case cases[] = {
      {"message", [&]() -> std::string { throw std::runtime_error("bad state"); },
       "error=internal error: bad state"},
      {"face fault", [&]() -> std::string { throw InternalFault("reasoning contains a NUL byte"); },
       "error=internal error: reasoning contains a NUL byte"},
      {"empty message", [&]() -> std::string { throw std::runtime_error(""); },
       "error=internal error: unknown error"},
      {"no message at all", [&]() -> std::string { throw 42; }, "error=internal error: unknown error"},
      {"message with a NUL byte", [&]() -> std::string { throw InternalFault(std::string("a\0b", 3)); },
       "error=internal error: error message contained null bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.work), c.expected) << c.name;
}

TEST(FaultGuardDeathTest, ExhaustedMemoryEndsTheProcess) {
  // The empty pattern accepts any output, so the test only requires that the process dies.
  EXPECT_DEATH(outcome([]() -> std::string { throw std::bad_alloc(); }), "");
}

}  // namespace
}  // namespace orvane_tavrin::ffi
