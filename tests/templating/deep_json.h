// Deeply nested JSON texts for the tests of the one nesting bound.
#pragma once

#include <string>

namespace orvane_tavrin::testing {

// `levels` objects and arrays nested in turn around a string with characters the templates escape.
inline std::string nested_json(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += i % 2 == 0 ? "{\"k<&\": " : "[1, ";
    close.insert(0, i % 2 == 0 ? "}" : "]");
  }
  return open + "\"a<b & \\\"c\\\"\"" + close;
}

}  // namespace orvane_tavrin::testing
