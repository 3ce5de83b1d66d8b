/*
 * Implements the value operations shared by output, conditions and filters. to_text, inspect and
 * append_output render values, recursing through nested arrays and objects via inspect_into and
 * inspect_string. equal and same compare deeply, routing the blank and empty literals through
 * special_equal. order and sort_order rank values and can raise RenderFailure, and size_of,
 * flattened_items and property_of are the views that collection code uses. Every descent into
 * nested arrays or objects first calls ensure_stack_room, and ranges become arrays only through
 * range_items.
 */
#include "liquid/value_ops.h"

#include <cstdio>
#include <functional>

#include "liquid/error.h"
#include "liquid/numbers.h"
#include "liquid/text.h"

namespace orvane_tavrin::liquid {
namespace {

// Ranges turned into arrays stay below this many items, so `(1..999999999999)` cannot exhaust memory.
constexpr std::uint64_t kMaxRangeItems = 1u << 20;

// Writes the string quoted, escaping the quote, backslash and named control characters; '#' gets a
// backslash only before '{', '$' or '@', so a#b stays as is while #{x becomes \#{x. Bytes from
// 0x80 up are copied unchanged, so UTF-8 text survives.
void inspect_string(const std::string& s, std::string& out) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\a':
        out += "\\a";
        break;
      case 0x1B:
        out += "\\e";
        break;
      case '#':
        out += (i + 1 < s.size() && (s[i + 1] == '{' || s[i + 1] == '$' || s[i + 1] == '@')) ? "\\#" : "#";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, c == 0x7F ? "\\x%02X" : "\\u%04X", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Nested items are inspected recursively, with strings and object keys quoted, so an object k →
// [1, nil] reads {"k"=>[1, nil]}; scalars other than nil fall through to to_text.
void inspect_into(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::Nil:
      out += "nil";
      break;
    case Value::Kind::String:
      inspect_string(v.as_string(), out);
      break;
    case Value::Kind::Array: {
      ensure_stack_room();
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        inspect_into(item, out);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::Object: {
      ensure_stack_room();
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.as_object().entries()) {
        if (!first) out += ", ";
        first = false;
        inspect_string(key, out);
        out += "=>";
        inspect_into(item, out);
      }
      out.push_back('}');
      break;
    }
    case Value::Kind::Blank:
    case Value::Kind::Empty:
      out += "\"\"";
      break;
    default:
      out += to_text(v);
  }
}

// What `blank` matches: nil, false, strings that is_whitespace accepts, and empty arrays and
// objects; numbers, ranges, drops and true are never blank.
bool is_blank(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil:
      return true;
    case Value::Kind::Bool:
      return !v.as_bool();
    case Value::Kind::String:
      return text::is_whitespace(v.as_string());
    case Value::Kind::Array:
      return v.as_array().empty();
    case Value::Kind::Object:
      return v.as_object().empty();
    default:
      return false;
  }
}

bool is_special(const Value& v) { return v.kind() == Value::Kind::Blank || v.kind() == Value::Kind::Empty; }

// The special literal asks the other operand; two special literals are never equal.
bool special_equal(const Value& special, const Value& other) {
  // Checked first so that `blank == empty` and `blank == blank` are false rather than each literal
  // testing the other.
  if (is_special(other)) return false;
  return special.kind() == Value::Kind::Blank ? is_blank(other) : is_empty(other);
}

// Recurses through arrays at any depth, so [1, [2, [3]]] yields 1, 2, 3; objects and scalars are
// appended whole.
void flatten_into(const Value& v, Array& out) {
  if (v.kind() == Value::Kind::Array) {
    ensure_stack_room();
    for (const auto& item : v.as_array()) flatten_into(item, out);
  } else {
    out.push_back(v);
  }
}

Array range_items(const RangeValue& r) {
  // The size check comes before reserve, so an oversized range throws before allocating; (3..5)
  // yields [3, 4, 5].
  if (r.size() > kMaxRangeItems) throw RenderFailure("range too large to use as an array");
  Array out;
  out.reserve(r.size());
  for (std::uint64_t i = 0; i < r.size(); ++i) out.push_back(Value::integer(r.at(i)));
  return out;
}

Value pair(const std::string& key, const Value& value) {
  return Value::array(Array{Value::string(key), value});
}

}  // namespace

std::string to_text(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil:
    case Value::Kind::Blank:
    case Value::Kind::Empty:
    case Value::Kind::Drop:
      return "";
    case Value::Kind::Bool:
      return v.as_bool() ? "true" : "false";
    case Value::Kind::Int:
      return format_int(v.as_int());
    case Value::Kind::Float:
      return format_float(v.as_float());
    case Value::Kind::String:
      return v.as_string();
    case Value::Kind::Range:
      // The text is built from the bounds alone, so an empty range such as (5..1) still prints
      // "5..1".
      return format_int(v.as_range().first) + ".." + format_int(v.as_range().last);
    case Value::Kind::Array:
    case Value::Kind::Object: {
      std::string out;
      inspect_into(v, out);
      return out;
    }
  }
  return "";
}

std::string inspect(const Value& v) {
  std::string out;
  inspect_into(v, out);
  return out;
}

// Array items are concatenated without separators, recursively, so [1, ["a", nil]] prints "1a";
// objects print their inspected form through to_text.
void append_output(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::Nil:
      return;
    case Value::Kind::String:
      out += v.as_string();
      return;
    case Value::Kind::Array:
      ensure_stack_room();
      for (const auto& item : v.as_array()) append_output(item, out);
      return;
    default:
      out += to_text(v);
  }
}

bool equal(const Value& a, const Value& b) {
  // The literals are checked on both sides, so `blank == nil` and `nil == blank` agree.
  if (is_special(a)) return special_equal(a, b);
  if (is_special(b)) return special_equal(b, a);
  // Numbers of mixed kind compare by value through order, so 1 == 1.0 is true, while NaN equals
  // nothing because order gives nullopt for it.
  if (a.is_number() && b.is_number()) {
    const auto o = order(a, b);
    return o && *o == 0;
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Nil:
      return true;
    case Value::Kind::Bool:
      return a.as_bool() == b.as_bool();
    case Value::Kind::String:
      return a.as_string() == b.as_string();
    case Value::Kind::Range:
      return a.as_range() == b.as_range();
    case Value::Kind::Array: {
      ensure_stack_room();
      const Array& x = a.as_array();
      const Array& y = b.as_array();
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Value::Kind::Object: {
      ensure_stack_room();
      const Object& x = a.as_object();
      const Object& y = b.as_object();
      if (&x == &y) return true;
      // Equal sizes plus every key of x found in y with an equal value means equal, so entry order
      // does not matter.
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x.entries()) {
        const Value* other = y.find(key);
        if (other == nullptr || !equal(value, *other)) return false;
      }
      return true;
    }
    case Value::Kind::Drop:
      return &a.as_drop() == &b.as_drop();
    default:
      return false;
  }
}

bool same(const Value& a, const Value& b) {
  // Unlike equal, the kinds must match first, so 1 and 1.0 differ; strings, booleans, nil, ranges
  // and drops fall through to equal at the end.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Int:
      return a.as_int() == b.as_int();
    case Value::Kind::Float:
      return a.as_float() == b.as_float();
    case Value::Kind::Array: {
      ensure_stack_room();
      const Array& x = a.as_array();
      const Array& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same(x[i], y[i])) return false;
      }
      return true;
    }
    case Value::Kind::Object: {
      ensure_stack_room();
      const Object& x = a.as_object();
      const Object& y = b.as_object();
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x.entries()) {
        const Value* other = y.find(key);
        if (other == nullptr || !same(value, *other)) return false;
      }
      return true;
    }
    default:
      return equal(a, b);
  }
}

std::size_t hash_of(const Value& v) {
  // Multiplying the kind by a large odd constant spreads it over the high bits, so equal payloads
  // of different kinds rarely collide; nil, blank, empty and drops hash to this alone.
  const std::size_t kind = static_cast<std::size_t>(v.kind()) * 0x9E3779B97F4A7C15ull;
  switch (v.kind()) {
    case Value::Kind::Bool:
      return kind ^ std::hash<bool>{}(v.as_bool());
    case Value::Kind::Int:
      return kind ^ std::hash<std::int64_t>{}(v.as_int());
    case Value::Kind::Float:
      return kind ^ std::hash<double>{}(v.as_float());
    case Value::Kind::String:
      return kind ^ std::hash<std::string>{}(v.as_string());
    case Value::Kind::Array: {
      ensure_stack_room();
      std::size_t h = kind;
      // An order-dependent mix, so [1, 2] and [2, 1] usually hash differently, matching same,
      // which compares arrays in order.
      for (const auto& item : v.as_array()) h = h * 31 + hash_of(item);
      return h;
    }
    case Value::Kind::Object: {
      // Order-independent, as equality of objects is.
      ensure_stack_room();
      std::size_t h = kind;
      for (const auto& [key, item] : v.as_object().entries())
        h += std::hash<std::string>{}(key) ^ hash_of(item);
      return h;
    }
    case Value::Kind::Range:
      return kind ^ std::hash<std::int64_t>{}(v.as_range().first * 31 + v.as_range().last);
    default:
      return kind;
  }
}

std::optional<int> order(const Value& a, const Value& b) {
  // Sizes and counters against integer literals, the common case, skip the conversions.
  if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int) {
    // Each comparison yields 0 or 1, so 3 against 5 gives 0 − 1 = −1.
    return (a.as_int() > b.as_int()) - (a.as_int() < b.as_int());
  }
  const bool a_num = a.is_number(), b_num = b.is_number();
  const bool a_str = a.kind() == Value::Kind::String, b_str = b.kind() == Value::Kind::String;
  if (a_num && b_num) {
    const Number x = to_number(a), y = to_number(b);
    // A double differs from itself only when it is NaN, and NaN has no order.
    if ((x.is_float && x.d != x.d) || (y.is_float && y.d != y.d)) return std::nullopt;
    return compare(x, y);
  }
  if (a_str && b_str) {
    // Byte-wise comparison, so "B" sorts before "a" and case is not folded.
    const int c = a.as_string().compare(b.as_string());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if ((a_num && b_str) || (a_str && b_num)) {
    // Mixing a number and a string raises with both kinds named in operand order, for example
    // "comparison of string with number failed".
    throw RenderFailure(std::string("comparison of ") + (a_num ? "number" : "string") + " with " +
                        (b_num ? "number" : "string") + " failed");
  }
  return std::nullopt;
}

std::optional<int> sort_order(const Value& a, const Value& b) {
  if (a.kind() == Value::Kind::Nil && b.kind() == Value::Kind::Nil) return 0;
  if (a.kind() == Value::Kind::Array && b.kind() == Value::Kind::Array) {
    ensure_stack_room();
    const Array& x = a.as_array();
    const Array& y = b.as_array();
    // Lexicographic: the first pair that differs or does not compare decides, otherwise the
    // shorter array comes first, so [1, 2] precedes [1, 2, 3].
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
      const auto c = sort_order(x[i], y[i]);
      if (!c || *c != 0) return c;
    }
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
  }
  // Only same-family pairs reach order, so a number against a string gives nullopt here instead of
  // raising.
  if ((a.is_number() && b.is_number()) ||
      (a.kind() == Value::Kind::String && b.kind() == Value::Kind::String)) {
    return order(a, b);
  }
  if (a.kind() == Value::Kind::Bool && b.kind() == Value::Kind::Bool && a.as_bool() == b.as_bool()) return 0;
  return std::nullopt;
}

std::optional<std::int64_t> size_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String:
      // Counts characters, not bytes: "héllo" has 6 bytes but size 5.
      return static_cast<std::int64_t>(text::char_count(v.as_string()));
    case Value::Kind::Int:
      return 8;  // bytes of the machine integer, as the reference engine answers
    case Value::Kind::Array:
      return static_cast<std::int64_t>(v.as_array().size());
    case Value::Kind::Object:
      return static_cast<std::int64_t>(v.as_object().size());
    case Value::Kind::Range: {
      const std::uint64_t n = v.as_range().size();
      // Only ranges holding more than INT64_MAX values reach this throw, such as (INT64_MIN..0)
      // with 2^63 + 1 values.
      if (n > static_cast<std::uint64_t>(INT64_MAX)) throw RenderFailure("range too large");
      return static_cast<std::int64_t>(n);
    }
    default:
      return std::nullopt;
  }
}

Array flattened_items(const Value& v) {
  Array out;
  switch (v.kind()) {
    // nil and the two literals give an empty list; a scalar or an object becomes a one-item list
    // through flatten_into.
    case Value::Kind::Nil:
    case Value::Kind::Blank:
    case Value::Kind::Empty:
      break;
    case Value::Kind::Range:
      out = range_items(v.as_range());
      break;
    default:
      flatten_into(v, out);
  }
  return out;
}

Value entry_pair(const Object& o, std::size_t index) {
  // index must be below o.size(); entries() is indexed without a check.
  const auto& [key, value] = o.entries()[index];
  return pair(key, value);
}

PropertyLookup property_of(const Value& item, const Value& property, Value& result) {
  // The result is reset first, so every path that finds nothing, including Found with a missing
  // key or a key of the wrong kind, leaves it nil.
  result = Value();
  switch (item.kind()) {
    case Value::Kind::Object:
      if (property.kind() == Value::Kind::String) {
        if (const Value* found = item.as_object().find(property.as_string())) result = *found;
      }
      return PropertyLookup::Found;
    case Value::Kind::Array: {
      if (property.kind() != Value::Kind::Int) return PropertyLookup::WrongKeyType;
      const Array& a = item.as_array();
      std::int64_t i = property.as_int();
      // Negative indexes count from the end: with 3 items, −1 becomes 2, while −4 stays negative
      // and gives nil.
      if (i < 0) i += static_cast<std::int64_t>(a.size());
      if (i >= 0 && i < static_cast<std::int64_t>(a.size())) result = a[static_cast<std::size_t>(i)];
      return PropertyLookup::Found;
    }
    case Value::Kind::String: {
      const std::string& s = item.as_string();
      if (property.kind() == Value::Kind::String) {
        // The substring test yields the property itself, so "hello"["ell"] is "ell" and
        // "hello"["xyz"] is nil.
        if (s.find(property.as_string()) != std::string::npos) result = property;
        return PropertyLookup::Found;
      }
      if (property.kind() != Value::Kind::Int) return PropertyLookup::WrongKeyType;
      if (auto ch = text::char_at(s, property.as_int())) result = Value::string(std::string(*ch));
      return PropertyLookup::Found;
    }
    case Value::Kind::Int:
      if (property.kind() != Value::Kind::Int) return PropertyLookup::WrongKeyType;
      {
        const std::int64_t bit = property.as_int();
        const std::int64_t n = item.as_int();
        // Bit `bit` of the two's-complement integer: 5 gives 1 at bit 0 and 0 at bit 1; negative
        // bits give 0, and bits from 63 up give the sign bit.
        result = Value::integer(bit < 0 ? 0 : (bit >= 63 ? (n < 0 ? 1 : 0) : ((n >> bit) & 1)));
      }
      return PropertyLookup::Found;
    case Value::Kind::Drop:
      if (property.kind() == Value::Kind::String) result = item.as_drop().get(property.as_string());
      return PropertyLookup::Found;
    default:
      return PropertyLookup::NotIndexable;
  }
}

// Unlike is_blank, whitespace counts as content: " " is blank but not empty, and nil and false are
// blank but not empty.
bool is_empty(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String:
      return v.as_string().empty();
    case Value::Kind::Array:
      return v.as_array().empty();
    case Value::Kind::Object:
      return v.as_object().empty();
    case Value::Kind::Blank:
    case Value::Kind::Empty:
      return true;
    default:
      return false;
  }
}

}  // namespace orvane_tavrin::liquid
