/*
 * Writes and reads JSON text over the pool-backed, order-keeping Json type. Writing goes through a
 * TextWriter: append_json maps each value type to one writer call and recurses through containers,
 * and fail_too_deep throws when the writer finds too little stack. Strings go through
 * append_escaped, which copies the runs that plain_prefix finds and escapes one byte between them.
 * Doubles are laid out from the shortest scientific digits of std::to_chars. Reading first tries
 * read_common and otherwise drives the library's SAX parser into a TreeBuilder, whose errors are
 * turned into ParseError.
 */
#include "json/json_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/byte_scan.h"
#include "json/common_reader.h"
#include "json/object_filler.h"

namespace orvane_tavrin::json {

namespace {

// The bytes JSON strings must escape: controls, the quote and the backslash.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  // The table is zero-initialised, so only bytes 0x00..0x1F, the quote and the backslash are
  // flagged; bytes 0x7F and above are copied unchanged.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<size_t>(c)] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// How many bytes of `text` come before the first one that must be escaped. Most texts need no
// escaping at all.
size_t plain_prefix(std::string_view text) {
  // The first lambda tests a whole 64-bit word and the second a single byte; both are expected to
  // flag the same bytes.
  return unflagged_prefix(text, [](std::uint64_t word) { return escape_mask(word); },
                          [](unsigned char c) { return kNeedsEscape[c]; });
}

}  // namespace

// Empty text gives a prefix of 0 == size 0, so it reports false.
bool escapes_any(std::string_view text) { return plain_prefix(text) < text.size(); }

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The runs between bytes to escape are found eight bytes at a time; most texts are one run.
  for (;;) {
    const size_t plain = plain_prefix(text);
    out.append(text.data(), plain);
    if (plain == text.size()) return;
    const auto c = static_cast<unsigned char>(text[plain]);
    // Drops the plain run together with the byte that needs escaping, which the switch writes.
    text.remove_prefix(plain + 1);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
}

namespace {

// Containers deeper than this keep their children, and the Json destructor frees them.
constexpr int kClearedDepth = 48;

// Each child's subtree is emptied before the container's own vector is cleared, so clearing
// destroys only empty values.
void clear_children(Json& value, int depth) {
  if (depth == kClearedDepth) return;
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    for (Json& item : items) clear_children(item, depth + 1);
    items.clear();
  } else if (value.is_object()) {
    auto& entries = value.get_ref<Json::object_t&>();
    for (auto& entry : entries) clear_children(entry.second, depth + 1);
    entries.clear();
  }
}

}  // namespace

void clear_tree(Json& value) { clear_children(value, 0); }

namespace {

// The shortest digits that read back to a finite double, without sign or point, and the decimal
// exponent of the first of them: -0.00123 is {true, "123", -3}.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Scientific to_chars without a precision gives the shortest round-trip digits: -0.00123 prints
// "-1.23e-03", which gives sign true, digits "123" and, through atoi, exponent -3. Zero prints
// "0e+00", giving digits "0" and exponent 0.
ShortestDigits shortest_digits(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  ShortestDigits out;
  if (!sci.empty() && sci.front() == '-') {
    out.negative = true;
    sci.remove_prefix(1);
  }
  const size_t e_pos = sci.find('e');
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') out.digits += c;
  }
  out.exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  return out;
}

void append_positional(std::string& out, const ShortestDigits& d) {
  // A negative exponent means -exponent-1 zeros after "0.": {"123", -3} gives 0.00123.
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += d.digits;
    return;
  }
  // The integer part holds exponent+1 digits: {"15", 0} gives "1.5", and {"1", 23} gives "1", 23
  // zeros and ".0".
  const auto int_len = static_cast<size_t>(d.exponent) + 1;
  if (d.digits.size() <= int_len) {
    out += d.digits;
    out.append(int_len - d.digits.size(), '0');
    out += ".0";
  } else {
    out.append(d.digits, 0, int_len);
    out += '.';
    out.append(d.digits, int_len);
  }
}

}  // namespace

void append_shortest_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Laid out the way Python does: positional from 1e-4 up to 1e16, with an exponent outside.
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out += '-';
  // Exponent form: {"15", -5} gives "1.5e-05" and {"1", 16} gives "1e+16". A magnitude under 10 is
  // padded to two digits.
  if (d.exponent >= 16 || d.exponent < -4) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'e';
    out += d.exponent < 0 ? '-' : '+';
    const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else {
    append_positional(out, d);
  }
}

// Never uses an exponent, however large or small the value is.
void append_positional_double(std::string& out, double value) {
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out += '-';
  append_positional(out, d);
}

namespace {

// Passed to every TextWriter here as its too_deep callback, which must not return.
[[noreturn]] void fail_too_deep() { throw WriteError("value nested too deep for this thread's stack"); }

void append_json(TextWriter& out, const Json& value) {
  switch (value.type()) {
    // Null, discarded and binary values are all written as null.
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      out.null();
      return;
    case Json::value_t::boolean:
      out.boolean(value.get<bool>());
      return;
    case Json::value_t::number_integer:
      out.integer(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out.integer(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      // JSON has no form for NaN or infinity, so they are written as null here, not as
      // append_shortest_double's "nan" and "inf".
      if (std::isfinite(d)) {
        out.finite_number(d);
      } else {
        out.null();
      }
      return;
    }
    case Json::value_t::string:
      out.string(value.get_ref<const std::string&>());
      return;
    case Json::value_t::array:
      // Recursion runs through the lambda, and the writer checks stack room before each array and
      // object.
      out.array(value.get_ref<const Json::array_t&>(), [&](const Json& item) { append_json(out, item); });
      return;
    case Json::value_t::object:
      out.object(
          value.get_ref<const Json::object_t&>(), [](const auto& entry) -> std::string_view { return entry.first; },
          [&](const auto& entry) { append_json(out, entry.second); });
      return;
  }
}

}  // namespace

void append_compact(std::string& out, const Json& value) {
  TextWriter writer(out, Spacing::Compact, fail_too_deep);
  append_json(writer, value);
}

void append_spaced(std::string& out, const Json& value) {
  TextWriter writer(out, Spacing::Spaced, fail_too_deep);
  append_json(writer, value);
}

std::string write_spaced(const Json& value) {
  std::string out;
  append_spaced(out, value);
  return out;
}

std::string write_compact(const Json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

namespace {

// Builds the value the full reader's events describe, bounding the nesting and filling objects
// through ObjectFiller.
class TreeBuilder {
 public:
  explicit TreeBuilder(int max_nesting) : max_nesting_(static_cast<std::size_t>(max_nesting)) {}
  Json take_root() { return std::move(root_); }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(value); }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  // A repeated key gets back its existing slot, so the later value overwrites the earlier one at
  // the first position.
  bool key(Json::string_t& key) {
    next_ = &open_.back().filler->slot(std::move(key));
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  struct Open {
    Json* container;
    std::optional<ObjectFiller> filler;  // for an object
  };

  // A value becomes the root when nothing is open. Inside an array it is appended. Inside an
  // object it goes into the slot that the preceding key call set in next_.
  Json& place(Json value) {
    if (open_.empty()) return root_ = std::move(value);
    Json& container = *open_.back().container;
    if (container.is_array()) return container.get_ref<Json::array_t&>().emplace_back(std::move(value));
    return *next_ = std::move(value);
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    // The count of open containers is the depth: with max_nesting 400, 400 levels are read and
    // opening the 401st throws.
    if (open_.size() >= max_nesting_) {
      throw ParseError("nesting deeper than " + std::to_string(max_nesting_) + " levels");
    }
    Json& placed = place(std::move(container));
    // Keeping pointers into parent containers works because a parent gets no new element while a
    // child of it is still open.
    open_.push_back(Open{&placed, placed.is_object() ? std::optional<ObjectFiller>(std::in_place, placed) : std::nullopt});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::size_t max_nesting_;
  Json root_;
  std::vector<Open> open_;
  Json* next_ = nullptr;  // where the value after an object's key goes
};

}  // namespace

Json parse(std::string_view text, int max_nesting) {
  // A declined text, bad text included, goes to the full reader, so every error message comes from
  // parse_full.
  if (std::optional<Json> common = read_common(text)) return std::move(*common);
  return parse_full(text, max_nesting);
}

Json parse_full(std::string_view text, int max_nesting) {
  try {
    TreeBuilder builder(max_nesting);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return builder.take_root();
  } catch (const Json::exception& e) {
    // A syntax fault, or a number too large for a double ("1e400"), which the reader reports apart.
    // Drop the reader's "[json.exception.<kind>.N] " tag: the rest says what and where.
    std::string_view message = e.what();
    if (const auto tag_end = message.find("] "); !message.empty() && message.front() == '[' && tag_end != message.npos) {
      message.remove_prefix(tag_end + 2);
    }
    // The ParseError thrown by TreeBuilder::open does not derive from Json::exception, so it
    // passes through unchanged.
    throw ParseError(std::string(message));
  }
}

}  // namespace orvane_tavrin::json
