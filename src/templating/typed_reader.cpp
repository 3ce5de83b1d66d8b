/*
 * Formats the messages of the typed reader's failures and reads single JSON values into fixed C++
 * types. Each read_value checks the view's kind first, then either stores the value or calls fail
 * or fail_type. Those throw a Fault that holds only a message and an empty reversed path.
 * throw_read_error reverses whatever path a Fault has gathered and throws a ReadError whose path
 * runs from the outermost segment. describe renders the value found for the invalid-type messages,
 * using the float and quoting helpers for numbers and strings.
 */
#include "templating/typed_reader.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "json/json_text.h"

namespace orvane_tavrin::templating::reading {
namespace {

// A double in positional notation from the fewest significant digits that read back to it, padded with
// zeros, and ".0" when it has no fraction: 1.5, 2.0, 100000000000000000000000.0 (1e23), 0.0000001.
void append_float(std::string& out, double value) {
  // NaN and the infinities have no positional form, so they are named instead.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  json::append_positional_double(out, value);
}

void append_hex_escape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  if (code >= 0x10) out += kHex[code >> 4];
  out += kHex[code & 0xF];
  out += '}';
}

// The text in double quotes; the quote, the backslash and the control characters (U+0000 to U+001F,
// U+007F to U+009F) are escaped, every other byte is copied.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The common controls and NUL get short escapes rather than the hex form.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_hex_escape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      append_hex_escape(out, static_cast<unsigned char>(text[++i]));  // a C1 control in UTF-8
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void append_backticked(std::string& out, std::string_view text) {
  out += '`';
  out += text;
  out += '`';
}

}  // namespace

// When the limit is passed, the count is undone before throwing, because the destructor of an
// object whose constructor throws does not run; the nesting count returns to where it was.
Reader::Nested::Nested(Reader& reader, std::size_t limit, std::string_view message) : reader_(reader) {
  if (++reader_.nesting_ > limit) {
    --reader_.nesting_;
    reader_.fail(std::string(message));
  }
}

void Reader::fail(std::string message) const { throw Fault{{}, std::move(message)}; }

void Reader::fail_type(const ValueView& found, std::string_view expected) const {
  std::string message = "invalid type: ";
  message += describe(found);
  message += ", expected ";
  message += expected;
  fail(std::move(message));
}

// Scalars show their value, with integers and floats in backticks and strings quoted and escaped;
// containers show only their kind. For example, the text a"b gives string "a\"b".
std::string describe(const ValueView& value) {
  std::string out;
  switch (value.kind()) {
    case ValueKind::Null: return "null";
    case ValueKind::Boolean: return value.boolean() ? "boolean `true`" : "boolean `false`";
    case ValueKind::Signed: return "integer `" + std::to_string(value.signed_integer()) + "`";
    case ValueKind::Unsigned: return "integer `" + std::to_string(value.unsigned_integer()) + "`";
    case ValueKind::Float:
      out = "floating point `";
      append_float(out, value.floating());
      out += '`';
      return out;
    case ValueKind::String:
      out = "string ";
      append_quoted(out, value.string());
      return out;
    case ValueKind::Array: return "sequence";
    case ValueKind::Object: return "map";
    case ValueKind::Binary: return "byte array";
    case ValueKind::Discarded: break;
  }
  return "discarded value";
}

void read_value(const ValueView& value, bool& out, Reader& reader) {
  if (value.kind() != ValueKind::Boolean) reader.fail_type(value, "a boolean");
  out = value.boolean();
}

void read_value(const ValueView& value, std::string& out, Reader& reader) {
  if (!value.is_string()) reader.fail_type(value, "a string");
  out = std::string(value.string());
}

// Null clears the optional, and any other value must be a string.
void read_value(const ValueView& value, std::optional<std::string>& out, Reader& reader) {
  if (value.is_null()) {
    out.reset();
    return;
  }
  if (!value.is_string()) reader.fail_type(value, "a string");
  out.emplace(value.string());
}

void read_value(const ValueView& value, std::string_view& out, Reader& reader) {
  if (!value.is_string()) reader.fail_type(value, "a borrowed string");
  out = value.string();
}

// The assertion guarantees that any unsigned JSON integer is stored without narrowing.
void read_value(const ValueView& value, std::size_t& out, Reader& reader) {
  static_assert(std::numeric_limits<std::size_t>::max() >= std::numeric_limits<std::uint64_t>::max(),
                "every unsigned JSON integer fits an index");
  const ValueKind kind = value.kind();
  if (kind == ValueKind::Unsigned) {
    out = value.unsigned_integer();
  } else if (kind == ValueKind::Signed) {
    const auto number = value.signed_integer();
    // A negative number fails as an invalid value rather than an invalid type: -1 gives invalid
    // value: integer `-1`, expected usize.
    if (number < 0) reader.fail("invalid value: " + describe(value) + ", expected usize");
    out = static_cast<std::size_t>(number);
  } else {
    reader.fail_type(value, "usize");
  }
}

// Only an object is accepted; arrays and scalars fail as type errors even though Json could hold
// them.
void read_value(const ValueView& value, Json& out, Reader& reader) {
  if (!value.is_object()) reader.fail_type(value, "a map");
  out = value.to_json(reader.depth());
}

namespace detail {

// The wording depends on the key count: none gives "there are no fields", one gives expected `a`,
// two give `a` or `b`, and three or more give one of `a`, `b`, `c`.
std::string unknown_field_message(std::string_view key, const std::vector<std::string_view>& keys) {
  std::string out = "unknown field ";
  append_backticked(out, key);
  if (keys.empty()) {
    out += ", there are no fields";
    return out;
  }
  out += ", expected ";
  if (keys.size() == 2) {
    append_backticked(out, keys[0]);
    out += " or ";
    append_backticked(out, keys[1]);
    return out;
  }
  if (keys.size() > 2) out += "one of ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    append_backticked(out, keys[i]);
  }
  return out;
}

std::string missing_field_message(std::string_view key) {
  std::string out = "missing field ";
  append_backticked(out, key);
  return out;
}

std::string duplicate_field_message(std::string_view key) {
  std::string out = "duplicate field ";
  append_backticked(out, key);
  return out;
}

// The word is singular only when the field count is 1. For example, 1, Tool, 3 gives invalid
// length 1, expected struct Tool with 3 elements.
std::string short_array_message(std::size_t position, std::string_view record, std::size_t field_count) {
  std::string out = "invalid length " + std::to_string(position) + ", expected struct ";
  out += record;
  out += " with " + std::to_string(field_count) + (field_count == 1 ? " element" : " elements");
  return out;
}

std::string long_array_message(std::size_t length) {
  return "invalid length " + std::to_string(length) + ", expected fewer elements in array";
}

// The path is held innermost first, so it is reversed here, moving its segments rather than
// copying them.
void throw_read_error(Reader::Fault&& fault) {
  std::vector<ReadError::Segment> path(std::make_move_iterator(fault.reversed_path.rbegin()),
                                       std::make_move_iterator(fault.reversed_path.rend()));
  throw ReadError(std::move(path), std::move(fault.message));
}

}  // namespace detail
}  // namespace orvane_tavrin::templating::reading
