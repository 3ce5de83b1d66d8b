// Numbers as the arithmetic filters and comparisons see them: integer or double, with the
// reference engine's conversions, its decimal float arithmetic (10.1 - 2.2 gives 7.9, not
// 7.8999999999999995) and its text forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "liquid/value.h"

namespace orvane_tavrin::liquid {

struct Number {
  bool is_float = false;
  std::int64_t i = 0;
  double d = 0;

  static Number of_int(std::int64_t v) { return Number{false, v, 0}; }
  static Number of_float(double v) { return Number{true, 0, v}; }
  double as_double() const { return is_float ? d : static_cast<double>(i); }
  Value to_value() const { return is_float ? Value::floating(d) : Value::integer(i); }
};

// Integers and floats as they are; strings written as a decimal ("-1.5") as floats, other strings
// by their leading integer ("12abc" is 12, "abc" is 0); everything else is 0.
Number to_number(const Value& v);

// A string's leading integer, after leading whitespace: "  -12x" is -12, "x" is 0.
std::int64_t leading_integer(std::string_view s);

// Strict conversion for counts and indexes: integers, and strings holding only an integer; anything
// else raises "invalid integer".
std::int64_t to_integer(const Value& v);

// Lenient conversion: nil is 0, strings give their leading integer, floats are truncated;
// collections raise "invalid integer".
std::int64_t to_integer_lenient(const Value& v);

// The arithmetic of plus, minus, times, divided_by and modulo. Integer results that do not fit 64
// bits and division by zero raise RenderFailure.
Number add(Number a, Number b);
Number subtract(Number a, Number b);
Number multiply(Number a, Number b);
Number divide(Number a, Number b);
Number modulo(Number a, Number b);
Number absolute(Number a);

// -1, 0 or 1.
int compare(Number a, Number b);

// Rounds half away from zero to `places` decimal places of the number's shortest decimal form;
// negative places round to tens, hundreds and so on.
double round_decimal(double d, int places);

// A double as an integer; raises when it is not finite or out of range.
std::int64_t float_to_int(double d);

// Text forms: "12", "1.5", "5.0", "1.0e+20", "NaN", "Infinity".
std::string format_int(std::int64_t i);
std::string format_float(double d);

}  // namespace orvane_tavrin::liquid
