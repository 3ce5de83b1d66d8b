/*
 * Implements the template engine's Python-style operators over Value: arithmetic, unary minus,
 * ordering, equality, membership, indexing, slicing, iteration and printf-style `%` formatting.
 * binary_op switches on the operator and then tries operand kinds in a fixed order: int or bool
 * pairs, then any numbers as double, then strings or sequences, and finally unsupported().
 * Functions that build strings or lists take a RenderBudget, which is passed on to the Value
 * constructors and comparisons, and they check the result size against max_size before allocating.
 * compare takes fast paths for text equality and plain int pairs, then falls back to equals, order
 * and contains. When an operand is undefined, the error uses that value's own hint.
 */
#include "jinja/operators.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "jinja/error.h"
#include "jinja/renderer.h"
#include "jinja/text_case.h"
#include "memory/false_restrict_warning.h"

namespace orvane_tavrin::jinja {

// Reports an undefined value by its hint, or by a generic message when the hint is empty.
void fail_undefined(const Value& undefined) {
  const std::string hint = undefined.undefined_hint();
  fail(hint.empty() ? "value is undefined" : hint);
}

namespace {

// Python's int() of a float, within the integers the engine holds.
long long float_to_integer(double d) {
  if (std::isnan(d)) fail("cannot convert float NaN to integer");
  if (std::isinf(d)) fail("cannot convert float infinity to integer");
  // Written as a negated range test so that any value outside [-2^63, 2^63) fails, since casting
  // such a double to long long is undefined behaviour. For example, 1e19 fails here while -2^63
  // passes.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) fail("integer overflow");
  return static_cast<long long>(d);
}

// Undefined operands are reported with their own hint ahead of the type mismatch, so a missing
// variable shows up as missing rather than as a wrong operand type.
[[noreturn]] void unsupported(const char* op, const Value& a, const Value& b) {
  if (a.is_undefined()) fail_undefined(a);
  if (b.is_undefined()) fail_undefined(b);
  fail(std::string("unsupported operand type(s) for ") + op + ": '" + a.type_name() + "' and '" + b.type_name() + "'");
}

// Bools take the integer path, as in Python, so mixing a bool with an int gives an int rather than
// a float.
bool both_int(const Value& a, const Value& b) {
  return (a.is_int() || a.is_bool()) && (b.is_int() || b.is_bool());
}

// The GCC/Clang overflow builtin returns true when the exact sum doesn't fit in 64 bits; that case
// fails instead of wrapping.
std::int64_t checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) fail("integer overflow");
  return r;
}

std::int64_t checked_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) fail("integer overflow");
  return r;
}

std::int64_t checked_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) fail("integer overflow");
  return r;
}

// Negative counts act as zero, so a repeat by -3 yields an empty string or list, as in Python.
Value repeat(RenderBudget& budget, const Value& seq, std::int64_t times, std::size_t max_size) {
  if (times < 0) times = 0;
  if (seq.is_string()) {
    const std::string& s = seq.str();
    if (s.empty()) return Value::string(budget, "");  // repeating nothing any number of times is nothing
    // Compared by division so that times * size can't overflow. With a 3-byte string and max_size
    // 10, times 3 passes (10 / 3 = 3) and times 4 fails.
    if (static_cast<std::uint64_t>(times) > max_size / s.size()) fail("result too large");
    // Doubled in place: a long repeat of a short string costs a few copies, not one append a time.
    const std::size_t total = s.size() * static_cast<std::size_t>(times);
    std::string out;
    out.reserve(total);
    if (total > 0) out = s;
    while (out.size() < total) out.append(out.data(), std::min(out.size(), total - out.size()));
    return Value::string(budget, std::move(out));
  }
  const auto& items = seq.items();
  // An empty list repeats to empty however large the count, so it skips the size guard and the
  // loop.
  if (items.empty()) times = 0;
  // Each item is charged kListItemBytes against max_size; the max with 1 keeps the divisor from
  // being zero.
  if (static_cast<std::uint64_t>(times) > max_size / (std::max<std::size_t>(items.size(), 1) * kListItemBytes)) fail("result too large");
  ValueList out;
  out.reserve(items.size() * static_cast<std::size_t>(times));
  for (std::int64_t i = 0; i < times; ++i) out.insert(out.end(), items.begin(), items.end());
  // A tuple stays a tuple; any other sequence comes back as a list.
  return seq.kind() == Value::Kind::Tuple ? Value::tuple(budget, std::move(out)) : Value::list(budget, std::move(out));
}

// Gives the result the divisor's sign, as Python's % does: fmod(-7, 3) is -1, the signs differ, so
// the result is -1 + 3 = 2.
double python_fmod(double a, double b) {
  double m = std::fmod(a, b);
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

}  // namespace

// Each case returns or calls the noreturn unsupported(), so no case falls through into the next
// one.
Value binary_op(RenderBudget& budget, BinaryOp op, const Value& a, const Value& b, std::size_t max_size) {
  switch (op) {
    case BinaryOp::Add:
      if (both_int(a, b)) return Value::integer(checked_add(a.as_int(), b.as_int()));
      if (a.is_number() && b.is_number()) return Value::floating(a.as_double() + b.as_double());
      if (a.is_string() && b.is_string()) {
        // The combined size is checked before anything is allocated.
        if (a.str().size() + b.str().size() > max_size) fail("result too large");
        std::string joined;
        joined.reserve(a.str().size() + b.str().size());
        joined.append(a.str()).append(b.str());
        return Value::string(budget, std::move(joined));
      }
      // The kinds must match exactly, so a list plus a tuple is unsupported, as in Python.
      if (a.is_list() && a.kind() == b.kind()) {
        ValueList items = a.items();
        items.insert(items.end(), b.items().begin(), b.items().end());
        return a.kind() == Value::Kind::Tuple ? Value::tuple(budget, std::move(items)) : Value::list(budget, std::move(items));
      }
      unsupported("+", a, b);
    case BinaryOp::Sub:
      if (both_int(a, b)) return Value::integer(checked_sub(a.as_int(), b.as_int()));
      if (a.is_number() && b.is_number()) return Value::floating(a.as_double() - b.as_double());
      unsupported("-", a, b);
    case BinaryOp::Mul:
      if (both_int(a, b)) return Value::integer(checked_mul(a.as_int(), b.as_int()));
      if (a.is_number() && b.is_number()) return Value::floating(a.as_double() * b.as_double());
      // A sequence times an int works in either order ("ab" * 3 or 3 * "ab"); a float count is
      // unsupported.
      if ((a.is_string() || a.is_list()) && (b.is_int() || b.is_bool())) return repeat(budget, a, b.as_int(), max_size);
      if ((b.is_string() || b.is_list()) && (a.is_int() || a.is_bool())) return repeat(budget, b, a.as_int(), max_size);
      unsupported("*", a, b);
    case BinaryOp::Div:
      if (a.is_number() && b.is_number()) {
        // True division always gives a float, so 7 / 2 is 3.5 and 4 / 2 is 2.0.
        if (b.as_double() == 0) fail("division by zero");
        return Value::floating(a.as_double() / b.as_double());
      }
      unsupported("/", a, b);
    case BinaryOp::FloorDiv:
      if (both_int(a, b)) {
        const std::int64_t x = a.as_int(), y = b.as_int();
        if (y == 0) fail("integer division or modulo by zero");
        // INT64_MIN / -1 doesn't fit in 64 bits and is undefined behaviour in C++, so it fails
        // first.
        if (x == INT64_MIN && y == -1) fail("integer overflow");
        std::int64_t q = x / y;
        // C++ truncates toward zero but Python floors. For -7 // 2, q is -3, the remainder -1 is
        // nonzero and the signs differ, so the result is -4.
        if ((x % y != 0) && ((x < 0) != (y < 0))) --q;
        return Value::integer(q);
      }
      if (a.is_number() && b.is_number()) {
        if (b.as_double() == 0) fail("float floor division by zero");
        return Value::floating(std::floor(a.as_double() / b.as_double()));
      }
      unsupported("//", a, b);
    case BinaryOp::Mod:
      // A string on the left always means printf-style formatting, whatever b is.
      if (a.is_string()) {
        std::string text = percent_format(a.str(), b);
        if (text.size() > max_size) fail("result too large");
        return Value::string(budget, std::move(text));
      }
      if (both_int(a, b)) {
        const std::int64_t x = a.as_int(), y = b.as_int();
        if (y == 0) fail("integer division or modulo by zero");
        // Any integer mod -1 is 0, and INT64_MIN % -1 is undefined behaviour in C++, so this case
        // returns before the division.
        if (y == -1) return Value::integer(0);
        std::int64_t m = x % y;
        // Moves the remainder to the divisor's sign: -7 % 3 gives -1 + 3 = 2, and 7 % -3 gives 1 -
        // 3 = -2.
        if (m != 0 && ((m < 0) != (y < 0))) m += y;
        return Value::integer(m);
      }
      if (a.is_number() && b.is_number()) {
        if (b.as_double() == 0) fail("float modulo");
        return Value::floating(python_fmod(a.as_double(), b.as_double()));
      }
      unsupported("%", a, b);
    case BinaryOp::Pow:
      // Square-and-multiply with every product checked; negative exponents go to the float path
      // below. For 3 ** 5 (binary 101), result becomes 3 and base 9, then base 81, then result is
      // 3 * 81 = 243.
      if (both_int(a, b) && b.as_int() >= 0) {
        std::int64_t base = a.as_int(), exp = b.as_int(), result = 1;
        while (exp > 0) {
          if (exp & 1) result = checked_mul(result, base);
          exp >>= 1;
          // Skips the final squaring, which is never used and could report overflow for a result
          // that fits, such as 2 ** 62.
          if (exp > 0) base = checked_mul(base, base);
        }
        return Value::integer(result);
      }
      if (a.is_number() && b.is_number()) {
        // A zero base with a negative exponent fails instead of returning infinity.
        if (a.as_double() == 0 && b.as_double() < 0) fail("0.0 cannot be raised to a negative power");
        return Value::floating(std::pow(a.as_double(), b.as_double()));
      }
      unsupported("** or pow()", a, b);
  }
  // Reached only for an op value outside the cases handled above; it yields a default Value.
  return Value();
}

Value negate(const Value& v) {
  if (v.is_undefined()) fail_undefined(v);
  if (v.is_int() || v.is_bool()) {
    // -INT64_MIN has no 64-bit form, so it fails rather than wrapping.
    if (v.as_int() == INT64_MIN) fail("integer overflow");
    return Value::integer(-v.as_int());
  }
  if (v.is_float()) return Value::floating(-v.as_double());
  fail(std::string("bad operand type for unary -: '") + v.type_name() + "'");
}

namespace {

// Returns -1, 0 or 1. Nested lists recurse one level per depth, and check_walk_depth bounds that
// nesting.
int order_at(RenderBudget& budget, const Value& a, const Value& b, int depth) {
  check_walk_depth(depth);
  if (a.is_undefined()) fail_undefined(a);
  if (b.is_undefined()) fail_undefined(b);
  if (a.is_number() && b.is_number()) {
    // Two integers are compared as integers, so values above 2^53 that would round to the same
    // double still order correctly.
    if (both_int(a, b)) return a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int() ? 1 : 0;
    const double x = a.as_double(), y = b.as_double();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is_string() && b.is_string()) {
    const int c = a.str().compare(b.str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.is_list() && a.kind() == b.kind()) {
    const auto& x = a.items();
    const auto& y = b.items();
    // The element comparisons are charged to the budget up front, by the shorter length.
    budget.count_comparing(std::min(x.size(), y.size()));
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
      // Equal pairs are skipped and the first unequal pair decides: [1, 2] vs [1, 3] gives
      // order(2, 3) = -1. When the shared part is equal, the shorter sequence is less, so [1] vs
      // [1, 0] gives -1.
      if (x[i].equals(budget, y[i])) continue;
      return order_at(budget, x[i], y[i], depth + 1);
    }
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  // Mixed kinds, such as a string against a number, can't be ordered.
  fail(std::string("'<' not supported between instances of '") + a.type_name() + "' and '" + b.type_name() + "'");
}

}  // namespace

int order(RenderBudget& budget, const Value& a, const Value& b) { return order_at(budget, a, b, 0); }

// Returns the byte offset of the first match at or after `from`, or npos if there is none. An
// empty pattern matches at `from`, even when `from` is the end of the text.
std::size_t find_text(std::string_view s, std::string_view sub, std::size_t from) {
  if (from > s.size()) return std::string_view::npos;
  if (sub.empty()) return from;
  const std::size_t n = s.size() - from;
  if (sub.size() > n) return std::string_view::npos;
  // One byte, as escaping chains search for (`&`, `<`, a quote), is one memchr whatever the length.
  if (sub.size() == 1) return find_byte(s, sub[0], from);
  // Short texts, most of what templates search (a role, a marker in a message), are scanned for the
  // first byte directly: memmem's setup costs more than the search. The scan is at most kShort
  // times the pattern, so it stays bounded.
  constexpr std::size_t kShort = 64;
  if (n <= kShort) {
    const char* const begin = s.data() + from;
    const char* const last = begin + (n - sub.size());  // the last place a match can start
    for (const char* at = begin; at <= last; ++at) {
      // memchr searches only up to `last`, so any candidate leaves room for the whole pattern and
      // memcmp stays in bounds.
      at = static_cast<const char*>(std::memchr(at, sub[0], static_cast<std::size_t>(last - at) + 1));
      if (!at) break;
      if (std::memcmp(at, sub.data(), sub.size()) == 0) return static_cast<std::size_t>(at - s.data());
    }
    return std::string_view::npos;
  }
  // Longer texts use memmem, a GNU/BSD extension.
  const void* at = memmem(s.data() + from, n, sub.data(), sub.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - s.data()) : std::string_view::npos;
}

// Python-style `item in container`. An undefined container holds nothing instead of failing.
bool contains(RenderBudget& budget, const Value& container, const Value& item) {
  switch (container.kind()) {
    case Value::Kind::Undefined:
      return false;
    case Value::Kind::String:
      if (!item.is_string()) fail(std::string("'in <string>' requires string as left operand, not ") + item.type_name());
      // Substring membership by bytes.
      return find_text(container.str(), item.str()) != std::string::npos;
    case Value::Kind::List:
    case Value::Kind::Tuple:
      // The whole length is charged before the scan, even when an early element matches.
      budget.count_comparing(container.items().size());
      for (const auto& v : container.items()) {
        if (v.equals(budget, item)) return true;
      }
      return false;
    case Value::Kind::Map:
      // For maps, membership is a key lookup.
      return container.map_data().find(budget, item) != nullptr;
    default:
      fail(std::string("argument of type '") + container.type_name() + "' is not iterable");
  }
}

bool compare(RenderBudget& budget, CompareOp op, const Value& a, const Value& b) {
  // Text against text is most of what templates compare (roles, types, names).
  if ((op == CompareOp::Eq || op == CompareOp::Ne) && a.is_string() && b.is_string()) {
    const std::string& x = a.str();
    const std::string& y = b.str();
    // Sizes are compared before bytes. Comparing the equality with (op == Eq) gives Ne the
    // opposite answer.
    return (x.size() == y.size() && encoding::same_bytes(x, y)) == (op == CompareOp::Eq);
  }
  // Then integers: indexes and counts.
  if (a.is_int() && b.is_int()) {
    const std::int64_t x = a.as_int(), y = b.as_int();
    switch (op) {
      case CompareOp::Eq: return x == y;
      case CompareOp::Ne: return x != y;
      case CompareOp::Lt: return x < y;
      case CompareOp::Le: return x <= y;
      case CompareOp::Gt: return x > y;
      case CompareOp::Ge: return x >= y;
      default: break;
    }
  }
  switch (op) {
    case CompareOp::Eq: return a.equals(budget, b);
    case CompareOp::Ne: return !a.equals(budget, b);
    case CompareOp::Lt: return order(budget, a, b) < 0;
    case CompareOp::Le: return order(budget, a, b) <= 0;
    case CompareOp::Gt: return order(budget, a, b) > 0;
    case CompareOp::Ge: return order(budget, a, b) >= 0;
    // The operands are swapped: `a in b` asks whether b contains a.
    case CompareOp::In: return contains(budget, b, a);
    case CompareOp::NotIn: return !contains(budget, b, a);
  }
  return false;
}


// The element count is charged as work and checked against the size limit before any copying.
// Strings are counted by bytes, so a multi-byte character is charged more than once. An undefined
// value iterates as empty.
ValueList iterate(Renderer& r, const Value& v) {
  const std::size_t count = v.is_string() ? v.str().size() : v.is_list() ? v.items().size() : v.is_map() ? v.map_data().size() : 0;
  r.count_work(count);
  r.check_size(count * kListItemBytes);
  switch (v.kind()) {
    case Value::Kind::Undefined:
      return {};
    case Value::Kind::String: {
      ValueList out;
      // One string Value for each UTF-8 character, not for each byte.
      utf8::for_each_char(v.str(), [&](std::string_view ch) { out.push_back(Value::string(r.budget(), std::string(ch))); });
      return out;
    }
    case Value::Kind::List:
    case Value::Kind::Tuple:
      return v.items();
    case Value::Kind::Map: {
      ValueList out;
      out.reserve(v.map_data().size());
      // A map iterates as its keys, in the order of its entries.
      for (const auto& entry : v.map_data().entries) out.push_back(entry.first);
      return out;
    }
    default:
      fail(std::string("'") + v.type_name() + "' object is not iterable");
  }
}

namespace {

std::string object_name(const Value& obj) { return Value::object_name_of(obj.kind()); }

}  // namespace

TAVRIN_FALSE_RESTRICT_WARNING_OFF
Value get_item(RenderBudget& budget, const Value& obj, const Value& key) {
  switch (obj.kind()) {
    case Value::Kind::Undefined:
      // Indexing an undefined value fails with that value's hint.
      fail_undefined(obj);
    case Value::Kind::Map:
      // A missing key doesn't fail here: it breaks out to the attribute lookup below when the key
      // is a string.
      if (const Value* v = obj.map_data().find(budget, key)) return *v;
      break;
    case Value::Kind::List:
    case Value::Kind::Tuple:
      if (key.is_int() || key.is_bool()) {
        const auto& items = obj.items();
        std::int64_t i = key.as_int();
        // Negative indexes count from the end. With 3 items, -1 becomes 2, and -4 becomes -1,
        // which is out of range.
        if (i < 0) i += static_cast<std::int64_t>(items.size());
        if (i >= 0 && i < static_cast<std::int64_t>(items.size())) return items[static_cast<size_t>(i)];
        // An out-of-range index yields an undefined value carrying a message, not an error.
        return Value::undefined("'" + object_name(obj) + "' has no element " + std::to_string(key.as_int()));
      }
      break;
    case Value::Kind::String:
      if (key.is_int() || key.is_bool()) {
        const std::string& s = obj.str();
        std::int64_t i = key.as_int();
        // Strings are indexed by character. A negative index still below zero after adjustment
        // maps to s.size() and so takes the out-of-range path.
        if (i < 0) i += static_cast<std::int64_t>(utf8::char_count(s));
        const size_t at = i >= 0 ? utf8::char_offset(s, static_cast<size_t>(i)) : s.size();
        if (at < s.size()) return Value::string(budget, s.substr(at, utf8::char_size(s, at)));
        return Value::undefined("'" + object_name(obj) + "' has no element " + std::to_string(key.as_int()));
      }
      break;
    default:
      break;
  }
  // Any object indexed by a string key that wasn't matched above falls back to attribute lookup,
  // so obj["name"] and obj.name agree there.
  if (key.is_string()) return get_attribute(obj, key.str());
  std::string shown;
  key.append_repr(shown);
  return Value::undefined("'" + object_name(obj) + "' has no element " + shown);
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

namespace {

// The characters of `s` at from, from + step, ... up to `to` (exclusive), in that order; the indices
// are already clamped to the text.
// `length`: the text's length in characters.
std::string slice_text(std::string_view s, std::int64_t length, std::int64_t from, std::int64_t to, std::int64_t step) {
  std::string out;
  // When the byte length equals the character count, every character is one byte and can be
  // indexed directly.
  if (static_cast<std::size_t>(length) == s.size()) {  // a byte a character: characters are indexed directly
    for (std::int64_t i = from; step > 0 ? i < to : i > to; i += step) out.push_back(s[static_cast<std::size_t>(i)]);
    return out;
  }
  if (step > 0) {
    std::int64_t k = 0;
    // Forward: walks characters up to `to` and keeps those a whole number of steps past `from`.
    for (size_t at = 0; at < s.size() && k < to; ++k) {
      const size_t n = utf8::char_size(s, at);
      if (k >= from && (k - from) % step == 0) out.append(s, at, n);
      at += n;
    }
    return out;
  }
  // Backwards: note where the chosen characters start, walking forwards, then copy them in reverse.
  std::vector<size_t> starts;
  std::int64_t k = 0;
  // Picks characters k with to < k <= from and (from - k) a multiple of the step size. For a
  // 5-character text, step -2, from 4 and to -1, the characters at 0, 2 and 4 are noted and then
  // copied as 4, 2, 0.
  for (size_t at = 0; at < s.size() && k <= from; ++k) {
    if (k > to && (from - k) % -step == 0) starts.push_back(at);
    at += utf8::char_size(s, at);
  }
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) out.append(s, *it, utf8::char_size(s, *it));
  return out;
}

}  // namespace

TAVRIN_FALSE_RESTRICT_WARNING_OFF
Value slice(RenderBudget& budget, const Value& obj, const Value& start, const Value& stop, const Value& step) {
  if (obj.is_undefined()) fail_undefined(obj);
  // Anything other than a string or a sequence yields an undefined value instead of failing.
  if (!obj.is_list() && !obj.is_string()) return Value::undefined("'" + object_name(obj) + "' cannot be sliced");
  auto index = [](const Value& v, std::int64_t fallback) {
    if (v.is_none() || v.is_undefined()) return fallback;
    if (!v.is_int() && !v.is_bool()) fail("slice indices must be integers or None");
    return v.as_int();
  };
  const std::int64_t st = index(step, 1);
  if (st == 0) fail("slice step cannot be zero");
  const bool is_text = obj.is_string();
  const auto len = static_cast<std::int64_t>(is_text ? utf8::char_count(obj.str()) : obj.items().size());
  // With a positive step, indexes clamp to [0, len]; with a negative step, to [-1, len - 1], where
  // -1 means before the first element. For length 5 and step -1 with no bounds, from is 4 and to
  // is -1, which visits 4 down to 0.
  const std::int64_t lower = st > 0 ? 0 : -1;
  const std::int64_t upper = st > 0 ? len : len - 1;
  auto clamp = [&](const Value& v, std::int64_t fallback) {
    if (v.is_none() || v.is_undefined()) return fallback;
    // Non-integer bounds fail inside index(). A negative bound counts from the end and is clamped:
    // start -10 on length 5 gives -5, which becomes 0 for a positive step.
    std::int64_t i = index(v, 0);
    if (i < 0) {
      i += len;
      if (i < lower) i = lower;
    } else if (i > upper) {
      i = upper;
    }
    return i;
  };
  const std::int64_t from = clamp(start, st > 0 ? lower : upper);
  const std::int64_t to = clamp(stop, st > 0 ? upper : lower);
  if (is_text) return Value::string(budget, slice_text(obj.str(), len, from, to, st));
  ValueList out;
  // Sized at once: a loop over `items[i + 1:]` slices a long list per item.
  const std::int64_t span = st > 0 ? to - from : from - to;
  // The step's magnitude is taken in unsigned arithmetic, so a step of INT64_MIN doesn't overflow
  // on negation.
  const std::uint64_t stride = st > 0 ? static_cast<std::uint64_t>(st) : 0 - static_cast<std::uint64_t>(st);
  // Reserves the element count (span - 1) / stride + 1: a span of 5 with stride 2 gives 3 elements
  // (0, 2, 4).
  if (span > 0) out.reserve(static_cast<size_t>((static_cast<std::uint64_t>(span) - 1) / stride + 1));
  const auto& items = obj.items();
  for (std::int64_t i = from; st > 0 ? i < to : i > to; i += st) out.push_back(items[static_cast<size_t>(i)]);
  return obj.kind() == Value::Kind::Tuple ? Value::tuple(budget, std::move(out)) : Value::list(budget, std::move(out));
}

std::string percent_format(const std::string& format, const Value& args) {
  ValueList positional;
  const bool mapping = args.is_map();
  // A tuple supplies positional arguments and a map supplies named ones; any other value,
  // including a list, is a single argument.
  if (args.kind() == Value::Kind::Tuple) {
    positional = args.items();
  } else if (!mapping) {
    positional.push_back(args);
  }
  size_t next_arg = 0;
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) fail("incomplete format");
    Value arg;
    bool have_arg = false;
    // `%(key)s` takes its argument from the mapping by the text between the parentheses.
    if (format[i] == '(') {
      const size_t close = format.find(')', i);
      if (close == std::string::npos || !mapping) fail("format requires a mapping");
      const Value* v = args.map_data().find(format.substr(i + 1, close - i - 1));
      if (!v) fail("format key not found: " + format.substr(i + 1, close - i - 1));
      arg = *v;
      have_arg = true;
      // Moves past ')'. If the format ends there, the check after flags and width fails it as
      // incomplete.
      i = close + 1;
    }
    std::string flags;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) flags += format[i++];
    long width = 0;
    long precision = -1;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) width = std::min(width * 10 + (format[i++] - '0'), 4096L);
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = 0;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) precision = std::min(precision * 10 + (format[i++] - '0'), 400L);
    }
    if (i >= format.size()) fail("incomplete format");
    // The conversion is rebuilt for snprintf from the parsed flags, width and precision.
    std::string spec = "%" + flags + (width ? std::to_string(width) : "") + (precision >= 0 ? "." + std::to_string(precision) : "");
    const char type = format[i];
    // `%%` writes a percent sign and uses no argument.
    if (type == '%') {
      out += '%';
      continue;
    }
    if (!have_arg) {
      if (mapping) {
        // Without a key, a mapping argument is formatted whole, so "%s" % {...} prints the map.
        arg = args;
      } else {
        if (next_arg >= positional.size()) fail("not enough arguments for format string");
        arg = positional[next_arg++];
      }
    }
    char buf[8192];
    switch (type) {
      case 's':
      case 'r':
      case 'a': {
        std::string text;
        if (type == 's') {
          arg.append_str(text);
        } else {
          arg.append_repr(text);
        }
        // Width and precision for strings: pad or cut, in characters.
        const bool left = flags.find('-') != std::string::npos;
        if (precision >= 0) {
          // Precision cuts the text to that many characters, not bytes.
          text.resize(utf8::char_offset(text, static_cast<size_t>(precision)));
        }
        const auto len = static_cast<long>(utf8::char_count(text));
        if (width > len) {
          if (left) {
            text.append(static_cast<size_t>(width - len), ' ');
          } else {
            text.insert(0, static_cast<size_t>(width - len), ' ');
          }
        }
        out += text;
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'c': {
        if (!arg.is_number()) fail(std::string("%") + type + " format: a real number is required, not " + arg.type_name());
        // Floats are truncated toward zero with Python int() rules, so 3.9 formats as 3 under %d;
        // NaN and infinity fail.
        const long long v = arg.is_float() ? float_to_integer(arg.as_double()) : arg.as_int();
        if (type == 'c') {
          if (v < 0 || v >= 0x110000) fail("%c arg not in range(0x110000)");
          // A lone surrogate has no UTF-8 form: it is written as the replacement character.
          const bool surrogate = v >= 0xD800 && v <= 0xDFFF;
          utf8::append_utf8(out, surrogate ? char32_t{0xFFFD} : static_cast<char32_t>(v));
          break;
        }
        spec += "ll";
        // The ll modifier matches the long long argument, and %i and %u are printed as signed %d.
        spec += type == 'i' || type == 'u' ? 'd' : type;
        std::snprintf(buf, sizeof buf, spec.c_str(), v);
        out += buf;
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        if (!arg.is_number()) fail(std::string("must be real number, not ") + arg.type_name());
        spec += type;
        std::snprintf(buf, sizeof buf, spec.c_str(), arg.as_double());
        out += buf;
        break;
      }
      default:
        fail(std::string("unsupported format character '") + type + "'");
    }
  }
  // Unused positional arguments fail, so "%s" % (1, 2) is an error, as in Python.
  if (!mapping && next_arg < positional.size()) fail("not all arguments converted during string formatting");
  return out;
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

}  // namespace orvane_tavrin::jinja
