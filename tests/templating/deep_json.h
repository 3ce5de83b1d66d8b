// Deeply nested JSON texts for the tests of the one nesting bound, and what those tests may expect.
#pragma once

#include <string>

#include "memory/stack_room.h"

namespace orvane_tavrin::testing {

// Under the address sanitizer frames are several times larger, so a thread of the documented minimum
// stack may refuse what it renders otherwise; there a clear error is all a test may ask.
using memory::kLargeFrames;

// `levels` objects and arrays nested in turn around a string with characters the templates escape.
inline std::string nested_json(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += i % 2 == 0 ? "{\"k<&\": " : "[1, ";
    close.insert(0, i % 2 == 0 ? "}" : "]");
  }
  return open + "\"a<b & \\\"c\\\"\"" + close;
}

// Whether an error text is one of the engines' clean refusals of depth: nesting or values too deep,
// or a render's recursion stopped short of the thread's stack.
inline bool says_too_deep(const std::string& text) {
  return text.find("too deep") != std::string::npos ||
         text.find("maximum recursion depth exceeded") != std::string::npos;
}

}  // namespace orvane_tavrin::testing
