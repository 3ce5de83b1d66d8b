/*
 * Implements the numeric conversions, arithmetic, rounding and text forms declared in numbers.h.
 * Operations on two integers use checked 64-bit builtins and raise RenderFailure on overflow.
 * Operations with a float operand compute in double, and most then round through decimal_result to
 * the number of decimal places the operands' shortest decimal forms justify. shortest_decimal,
 * built on std::to_chars, is the common base for decimal_places, round_decimal and format_float.
 * String inputs are stripped and then classified by is_decimal_text and leading_integer.
 */
#include "liquid/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "liquid/error.h"
#include "memory/false_restrict_warning.h"

namespace orvane_tavrin::liquid {
namespace {

// decimal_result returns the raw double when the wanted places exceed this.
constexpr int kMaxRoundingPlaces = 15;

// The shortest decimal form of a finite double: its significant digits and the exponent of the
// first digit (value = 0.d1d2... * 10^(exponent + 1)).
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Without a precision, std::to_chars gives the shortest digits that read back as d. For example,
// 1.25 prints "1.25e+00", giving digits "125" and exponent 0, and 100.0 prints "1e+02", giving
// digits "1" and exponent 2.
Decimal shortest_decimal(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  Decimal out;
  if (!text.empty() && text[0] == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  // A leading '+' is skipped before from_chars; a '-' is read as part of the exponent.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  out.exponent);
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// Fractional digits of the shortest form: 2 for 1.25, 0 for 100.0.
int decimal_places(double d) {
  if (!std::isfinite(d) || d == 0) return 0;
  const Decimal dec = shortest_decimal(d);
  // Fraction digits are the digit count minus 1 minus the exponent. For 1.25 that is 3 - 1 - 0 =
  // 2; for 100.0 it is 1 - 1 - 2 = -2, clamped to 0.
  return std::max(0, static_cast<int>(dec.digits.size()) - 1 - dec.exponent);
}

int places_of(const Number& n) { return n.is_float ? decimal_places(n.d) : 0; }

// Rounds a float result to the decimal places its operands allow, which is what exact decimal
// arithmetic would have produced.
Number decimal_result(double r, int places) {
  // NaN, infinities, too many places and magnitudes at or above 1e15 are returned as computed.
  if (!std::isfinite(r) || places > kMaxRoundingPlaces || std::fabs(r) >= 1e15) return Number::of_float(r);
  char buf[64];
  // %.*f rounds to `places` and strtod reads the text back: 10.1 - 2.2 with 1 place prints "7.9".
  std::snprintf(buf, sizeof buf, "%.*f", places, r);
  return Number::of_float(std::strtod(buf, nullptr));
}

[[noreturn]] void overflow() { throw RenderFailure("integer overflow"); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // INT64_MIN / -1 is the one quotient that does not fit.
  if (a == std::numeric_limits<std::int64_t>::min() && b == -1) overflow();
  std::int64_t q = a / b;
  // Division truncates toward zero, so when the remainder is nonzero and the signs differ, one is
  // subtracted to floor. For example, -7 / 2 gives -3, then -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  // Any integer modulo -1 is 0, and returning early avoids INT64_MIN % -1, which is undefined.
  if (b == -1) return 0;
  std::int64_t r = a % b;
  // A remainder takes the divisor's sign: -7 mod 3 gives -1, which becomes 2.
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

// Accepts an optional '-', digits, '.', digits and nothing else. "-1.5" passes, while "1.", ".5",
// "+1.5" and "1e5" fail.
bool is_decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const std::size_t int_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == int_start || i >= s.size() || s[i] != '.') return false;
  const std::size_t frac_start = ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > frac_start && i == s.size();
}

bool is_space(char c) {
  // The NUL character also counts as space.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0';
}

std::string_view strip(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::int64_t leading_integer(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // Accumulate negatively so that the most negative value fits.
  std::int64_t value = 0;
  bool digit_before = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    // An underscore between two digits is skipped, so "1_000" is 1000; a leading or trailing
    // underscore ends the scan.
    if (c == '_' && digit_before && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') continue;
    if (c < '0' || c > '9') break;
    digit_before = true;
    // The value is built as a negative number, so "123" goes 0, -1, -12, -123 and INT64_MIN's
    // magnitude fits; any overflow raises.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      throw RenderFailure("integer out of range");
    }
  }
  if (negative) return value;
  // Only positive text for 9223372036854775808 reaches this, because its negation does not fit.
  if (value == std::numeric_limits<std::int64_t>::min()) throw RenderFailure("integer out of range");
  return -value;
}

Number to_number(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Int:
      return Number::of_int(v.as_int());
    case Value::Kind::Float:
      return Number::of_float(v.as_float());
    case Value::Kind::String: {
      const std::string_view s = strip(v.as_string());
      // Decimal form is tested on the stripped text. The integer path passes the unstripped
      // string, and leading_integer skips only leading whitespace itself.
      if (is_decimal_text(s)) return Number::of_float(std::strtod(std::string(s).c_str(), nullptr));
      return Number::of_int(leading_integer(v.as_string()));
    }
    default:
      return Number::of_int(0);
  }
}

std::int64_t to_integer(const Value& v) {
  if (v.kind() == Value::Kind::Int) return v.as_int();
  if (v.kind() == Value::Kind::String) {
    std::string_view s = strip(v.as_string());
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // After stripping, only an optional sign followed by digits passes, so "12abc", "" and "-"
    // raise.
    if (i < s.size() && s.find_first_not_of("0123456789", i) == std::string_view::npos) {
      return leading_integer(s);
    }
  }
  throw RenderFailure("invalid integer");
}

std::int64_t to_integer_lenient(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil:
      return 0;
    case Value::Kind::Int:
      return v.as_int();
    case Value::Kind::Float:
      // Truncation is toward zero, so 2.9 gives 2 and -2.9 gives -2; out-of-range values raise in
      // float_to_int.
      return float_to_int(std::trunc(v.as_float()));
    case Value::Kind::String:
      return leading_integer(v.as_string());
    default:
      throw RenderFailure("invalid integer");
  }
}

Number add(Number a, Number b) {
  if (!a.is_float && !b.is_float) {
    std::int64_t r;
    if (__builtin_add_overflow(a.i, b.i, &r)) overflow();
    return Number::of_int(r);
  }
  // For example, 1.25 + 0.1 rounds to max(2, 1) = 2 places.
  return decimal_result(a.as_double() + b.as_double(), std::max(places_of(a), places_of(b)));
}

Number subtract(Number a, Number b) {
  if (!a.is_float && !b.is_float) {
    std::int64_t r;
    if (__builtin_sub_overflow(a.i, b.i, &r)) overflow();
    return Number::of_int(r);
  }
  return decimal_result(a.as_double() - b.as_double(), std::max(places_of(a), places_of(b)));
}

Number multiply(Number a, Number b) {
  if (!a.is_float && !b.is_float) {
    std::int64_t r;
    if (__builtin_mul_overflow(a.i, b.i, &r)) overflow();
    return Number::of_int(r);
  }
  // Multiplication sums the places: 1.5 * 1.25 rounds to 1 + 2 = 3 places.
  return decimal_result(a.as_double() * b.as_double(), places_of(a) + places_of(b));
}

Number divide(Number a, Number b) {
  // The check goes through as_double, so an integer 0 and a float 0.0 both raise.
  if (b.as_double() == 0) throw RenderFailure("divided by 0");
  // Two integers divide with floor, so -7 divided by 2 is -4. A float quotient is not rounded to
  // places.
  if (!a.is_float && !b.is_float) return Number::of_int(floor_div(a.i, b.i));
  return Number::of_float(a.as_double() / b.as_double());
}

Number modulo(Number a, Number b) {
  if (b.as_double() == 0) throw RenderFailure("divided by 0");
  if (!a.is_float && !b.is_float) return Number::of_int(floor_mod(a.i, b.i));
  const double x = a.as_double(), y = b.as_double();
  double r = std::fmod(x, y);
  // As with integers, the remainder takes the divisor's sign: fmod(-7.5, 2) is -1.5, which becomes
  // 0.5.
  if (r != 0 && ((r < 0) != (y < 0))) r += y;
  return decimal_result(r, std::max(places_of(a), places_of(b)));
}

Number absolute(Number a) {
  if (a.is_float) return Number::of_float(std::fabs(a.d));
  // The magnitude of INT64_MIN has no int64 form.
  if (a.i == std::numeric_limits<std::int64_t>::min()) overflow();
  return Number::of_int(a.i < 0 ? -a.i : a.i);
}

int compare(Number a, Number b) {
  if (!a.is_float && !b.is_float) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
  // Mixed comparisons go through long double, which holds every int64 exactly.
  const long double x = a.is_float ? a.d : static_cast<long double>(a.i);
  const long double y = b.is_float ? b.d : static_cast<long double>(b.i);
  return x < y ? -1 : (x > y ? 1 : 0);
}

TAVRIN_FALSE_RESTRICT_WARNING_OFF
double round_decimal(double d, int places) {
  // Zero, NaN and infinities are returned unchanged.
  if (!std::isfinite(d) || d == 0) return d;
  Decimal dec = shortest_decimal(d);
  const int fraction_digits = static_cast<int>(dec.digits.size()) - 1 - dec.exponent;
  if (fraction_digits <= places) return d;
  const int keep = dec.exponent + 1 + places;  // significant digits that survive
  // When keep is negative, the first digit lies more than one place below the rounding position,
  // so the result is 0. For example, 0.004 to 0 places has exponent -3 and keep -2.
  if (keep < 0) return 0.0;
  std::string digits = dec.digits.substr(0, static_cast<std::size_t>(keep));
  // Only the first dropped digit decides, which rounds half away from zero: 2.5 to 0 places gives
  // 3, and -2.5 gives -3.
  const bool round_up = dec.digits[static_cast<std::size_t>(keep)] >= '5';
  int exponent = dec.exponent;
  if (round_up) {
    int i = keep - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<std::size_t>(i)];
    } else {
      digits.insert(digits.begin(), '1');
      ++exponent;
    }
  }
  if (digits.empty()) return 0.0;
  // digits represent d1.d2d3... * 10^exponent
  std::string text = (dec.negative ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + "0e" +
                     std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr);
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

std::int64_t float_to_int(double d) {
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
    throw RenderFailure("number out of integer range");
  }
  // The cast truncates toward zero.
  return static_cast<std::int64_t>(d);
}

std::string format_int(std::int64_t i) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, i);
  return std::string(buf, res.ptr);
}

std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  // Negative zero keeps its sign.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  const Decimal dec = shortest_decimal(d);
  const int point = dec.exponent + 1;  // digits before the decimal point
  const int n = static_cast<int>(dec.digits.size());
  std::string out = dec.negative ? "-" : "";
  // Fixed notation up to 16 integer digits; at 16 only when a fraction follows (1234567890123456.8,
  // but 1.0e+15), as the reference engine prints floats.
  if (point > 0 && (point < 16 || (point == 16 && n > point))) {
    // Integer-valued numbers pad zeros up to the point: 100.0 has digits "1" and point 3, giving
    // "100.0".
    if (n <= point) {
      out += dec.digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
    } else {
      out += dec.digits.substr(0, static_cast<std::size_t>(point)) + "." +
             dec.digits.substr(static_cast<std::size_t>(point));
    }
  } else if (point <= 0 && point > -4) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + dec.digits;
  } else {
    // Anything else is scientific, with at least one fraction digit and a two-digit exponent, so
    // 1e20 gives "1.0e+20" and 1e-5 gives "1.0e-05".
    out += dec.digits.substr(0, 1) + "." + (n > 1 ? dec.digits.substr(1) : "0") + "e";
    const int e = point - 1;
    out += e < 0 ? "-" : "+";
    const std::string magnitude = std::to_string(e < 0 ? -e : e);
    if (magnitude.size() < 2) out += "0";
    out += magnitude;
  }
  return out;
}

}  // namespace orvane_tavrin::liquid
