// Arithmetic filters and default. Operands convert with to_number, so "3" is 3 and "x" is 0.
#include <algorithm>
#include <cmath>

#include "liquid/error.h"
#include "liquid/filter_functions.h"
#include "liquid/numbers.h"
#include "liquid/value_ops.h"

namespace orvane_tavrin::liquid::filters {
namespace {

// Shared by the five binary filters. It converts the input and the first argument with to_number,
// applies `op` to both, and turns the resulting Number back into a Value, so `op` decides whether
// the result is an integer or a float.
Value apply(const FilterArgs& a, Number (*op)(Number, Number)) {
  return op(to_number(a.input), to_number(a.arg(0))).to_value();
}

}  // namespace

Value plus(const FilterArgs& a) { return apply(a, add); }
Value minus(const FilterArgs& a) { return apply(a, subtract); }
Value times(const FilterArgs& a) { return apply(a, multiply); }
Value divided_by(const FilterArgs& a) { return apply(a, divide); }
Value modulo(const FilterArgs& a) { return apply(a, liquid::modulo); }
Value abs(const FilterArgs& a) { return absolute(to_number(a.input)).to_value(); }

Value ceil(const FilterArgs& a) {
  const Number n = to_number(a.input);
  // An integer input comes back unchanged. A float is rounded up and converted with float_to_int,
  // so ceil always yields an integer Value: 2.1 gives 3.
  return Value::integer(n.is_float ? float_to_int(std::ceil(n.d)) : n.i);
}

Value floor(const FilterArgs& a) {
  const Number n = to_number(a.input);
  // This mirrors ceil but rounds down: 2.9 gives 2, and an integer input passes through.
  return Value::integer(n.is_float ? float_to_int(std::floor(n.d)) : n.i);
}

Value round(const FilterArgs& a) {
  const Number n = to_number(a.input);
  // The digit count is clamped twice. A float count is first held within ±1e6, so trunc and
  // float_to_int stay in range. The result, from either branch, is then held within ±400, so the
  // int casts below cannot overflow. Example: 2.9 digits truncates to 2, and 1e9 becomes 1e6 and
  // then 400.
  const Number digits_number = to_number(a.arg(0));
  const std::int64_t digits = std::clamp<std::int64_t>(
      digits_number.is_float ? float_to_int(std::trunc(std::clamp(digits_number.d, -1e6, 1e6)))
                             : digits_number.i,
      -400, 400);
  // An integer has no fractional digits, so zero or more digits leave it untouched. Only negative
  // digits round it, and they do so through round_decimal on a double.
  if (!n.is_float) {
    if (digits >= 0) return Value::integer(n.i);
    return Value::integer(float_to_int(round_decimal(static_cast<double>(n.i), static_cast<int>(digits))));
  }
  const double rounded = round_decimal(n.d, static_cast<int>(digits));
  // With zero or negative digits a rounded float has no fractional part, so it is returned as an
  // integer. Only positive digits keep a float result.
  if (digits <= 0) return Value::integer(float_to_int(rounded));
  return Value::floating(rounded);
}

Value at_least(const FilterArgs& a) {
  const Number n = to_number(a.input), bound = to_number(a.arg(0));
  // The bound replaces the input only when it compares strictly greater. On a tie the input is
  // kept, together with its own integer or float kind.
  return (compare(bound, n) > 0 ? bound : n).to_value();
}

Value at_most(const FilterArgs& a) {
  const Number n = to_number(a.input), bound = to_number(a.arg(0));
  // The bound replaces the input only when it compares strictly smaller.
  return (compare(bound, n) < 0 ? bound : n).to_value();
}

Value default_value(const FilterArgs& a) {
  // allow_false is an optional named argument; when it is absent it counts as false.
  const bool allow_false = a.allow_false != nullptr && a.allow_false->truthy();
  // Without allow_false, any input that is not truthy takes the default. With it, only nil does,
  // so false survives. In both cases an input judged empty by is_empty also takes the default.
  const bool use_default = (allow_false ? a.input.is_nil() : !a.input.truthy()) || is_empty(a.input);
  if (!use_default) return a.input;
  // With no default argument, the result is an empty string.
  return a.has(0) ? a.arg(0) : Value::string("");
}

}  // namespace orvane_tavrin::liquid::filters
