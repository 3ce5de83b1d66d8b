// The standard filters, one function each, and the table that names them.
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "jinja/builtins.h"
#include "jinja/error.h"
#include "jinja/operators.h"
#include "jinja/renderer.h"
#include "jinja/text_case.h"

namespace orvane_tavrin::jinja {
namespace {

using Args = CallArgs;

// Arguments that were not passed are tested with this; an explicit none still counts as given,
// which is why several callers also check is_none.
bool given(const Value& v) { return !v.is_undefined(); }

std::string lower_ascii(std::string s) {
  // Each byte goes through std::tolower after the cast to unsigned char, so bytes at or above 0x80
  // are never passed in as negative values.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::size_t length_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Undefined: return 0;
    // Strings count UTF-8 characters, not bytes, so a two-byte "é" has length 1; undefined counts
    // as 0 and kinds not listed fail.
    case Value::Kind::String: return utf8::char_count(v.str());
    case Value::Kind::List:
    case Value::Kind::Tuple: return v.items().size();
    case Value::Kind::Map:
    case Value::Kind::Namespace: return v.map_data().size();
    default: fail(std::string("object of type '") + v.type_name() + "' has no len()");
  }
}

// Jinja's attribute paths: "a.b.0" looks up item by item, a digit part as an index.
Value lookup_path(RenderBudget& budget, const Value& obj, const Value& path) {
  // An integer path indexes directly, so attribute=0 picks the first item without turning it into
  // text.
  if (path.is_int()) return get_item(budget, obj, path);
  Value current = obj;
  const std::string text = path.to_str();
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Only a non-empty run of digits becomes an integer: "a.b.0" looks up "a", then "b", then
    // index 0, while "-1" or an empty part from "a..b" is looked up as a string key.
    const bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    current = get_item(budget, current, digits ? Value::integer(std::atoll(part.c_str())) : Value::string(budget, part));
    if (dot == std::string::npos) return current;
    start = dot + 1;
  }
}

// Whether lowering can change `s`: keys that are lower-case ASCII already are compared as they are.
bool lowering_changes(const std::string& s) {
  for (const char c : s) {
    // Any byte at or above 0x80 counts as a possible change, since non-ASCII letters may have
    // lower-case forms; only pure ASCII with no capitals skips the lowering.
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Sort keys ignore case unless asked not to.
Value sort_key(RenderBudget& budget, const Value& v, bool case_sensitive) {
  // Returning `v` itself when lowering would change nothing avoids building a new string for every
  // key.
  if (!case_sensitive && v.is_string() && lowering_changes(v.str())) return Value::string(budget, to_lower(v.str()));
  return v;
}

std::vector<std::string> split_attributes(const Value& attribute) {
  std::vector<std::string> parts;
  // A non-string attribute, such as an integer index, becomes one part holding its printed text.
  if (!attribute.is_string()) {
    parts.push_back(attribute.to_str());
    return parts;
  }
  const std::string& s = attribute.str();
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    std::string part = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Only spaces are trimmed, not tabs. A part made only of spaces becomes empty here, and the
    // next erase then removes nothing.
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    parts.push_back(part);
    // "a, b" yields {"a", "b"}, and an empty attribute yields one empty part.
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

Value key_of(RenderBudget& budget, const Value& item, const Value& attribute, bool case_sensitive) {
  // Without an attribute (absent or none) the item itself is the key.
  if (!given(attribute) || attribute.is_none()) return sort_key(budget, item, case_sensitive);
  const auto parts = split_attributes(attribute);
  // A single part keeps an integer attribute as an integer, so it indexes, and otherwise uses the
  // trimmed text, so " name " finds "name".
  if (parts.size() == 1) return sort_key(budget, lookup_path(budget, item, attribute.is_int() ? attribute : Value::string(budget, parts[0])), case_sensitive);
  ValueList keys;
  // Several comma-separated attributes give a list of keys, one per part, each lowered as needed.
  for (const auto& p : parts) keys.push_back(sort_key(budget, lookup_path(budget, item, Value::string(budget, p)), case_sensitive));
  return Value::list(budget, std::move(keys));
}

void stable_sort_by(RenderBudget& budget, ValueList& items, const ValueList& keys, bool reverse) {
  // Indices are sorted rather than items, so the keys computed once by the caller stay paired with
  // their items.
  std::vector<size_t> order_index(items.size());
  for (size_t i = 0; i < order_index.size(); ++i) order_index[i] = i;
  // Reversing swaps the arguments instead of negating the result, so items with equal keys keep
  // their input order even when reverse is set.
  auto before = [&](size_t a, size_t b) { return reverse ? order(budget, keys[b], keys[a]) < 0 : order(budget, keys[a], keys[b]) < 0; };
  // The few items of a typical dict or list are placed by insertion, which is stable too and needs
  // no buffer.
  constexpr size_t kInsertionSortUpTo = 16;
  if (order_index.size() <= kInsertionSortUpTo) {
    for (size_t i = 1; i < order_index.size(); ++i) {
      const size_t moving = order_index[i];
      size_t j = i;
      // The strict `before` stops at an equal key, which keeps equal items in input order.
      for (; j > 0 && before(moving, order_index[j - 1]); --j) order_index[j] = order_index[j - 1];
      order_index[j] = moving;
    }
  } else {
    std::stable_sort(order_index.begin(), order_index.end(), before);
  }
  ValueList sorted;
  sorted.reserve(items.size());
  // The items are rebuilt in sorted order and replace the caller's list.
  for (size_t i : order_index) sorted.push_back(items[i]);
  items = std::move(sorted);
}

std::string html_escape(const std::string& s) {
  std::string out;
  // The input size is only a lower bound, because each escaped character grows to four or five
  // bytes.
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

// ---- string filters ----

Value f_safe(Renderer& r, const Value& v, Args&) { return v.is_string() ? v.as_safe() : Value::string(r.budget(), v.to_str(), true); }

Value f_escape(Renderer& r, const Value& v, Args&) {
  // Text already marked safe passes unchanged, so escaping it twice does not turn "&amp;" into
  // "&amp;amp;".
  if (v.is_string() && v.is_safe()) return v;
  std::string text = html_escape(v.to_str());
  // The size limit is checked before the escaped text is stored; the result is marked safe.
  r.check_size(text.size());
  return Value::string(r.budget(), std::move(text), true);
}

// A case mapping, charged before the text is mapped. Markup mapped stays markup, unless `keeps_markup`
// is false (title joins plain words).
Value mapped_case(Renderer& r, const Value& v, std::string (*map)(const std::string&), bool keeps_markup = true) {
  const std::string text = v.to_str();
  // The charge uses the input size, before the mapping runs.
  r.budget().count_case_mapping(text.size());
  // The result keeps the markup flag only when the input was a string marked safe.
  return Value::string(r.budget(), map(text), keeps_markup && v.is_string() && v.is_safe());
}

// ASCII text maps letter by letter, and text already in the case asked for (a role, an item type)
// is the value itself; either is charged as the mapped copy was. `first` to `last` are the letters
// that change.
Value ascii_case(Renderer& r, const Value& v, std::string (*map)(const std::string&), char first, char last) {
  // Non-strings are printed and mapped the general way.
  if (!v.is_string()) return mapped_case(r, v, map);
  const std::string& s = v.str();
  bool changes = false;
  for (const char c : s) {
    // A single non-ASCII byte sends the whole text through the full Unicode mapping.
    if (static_cast<unsigned char>(c) >= 0x80) return mapped_case(r, v, map);
    changes = changes || (c >= first && c <= last);
  }
  r.budget().count_case_mapping(s.size());
  if (!changes) {
    // Returning the value itself still takes its bytes from the budget, so the cost does not
    // depend on which path was taken.
    r.budget().take_bytes(s.size());
    return v;
  }
  CaseCache& cache = r.case_cache();
  // The map function's address is part of the cache key, so the lower and upper results of the
  // same text are kept apart.
  const void* key = reinterpret_cast<const void*>(map);
  if (const Value* kept = cache.find(key, s, v.is_safe())) {
    r.budget().take_bytes(s.size());
    return *kept;
  }
  std::string out = s;
  for (char& c : out) {
    // Flipping bit 0x20 switches ASCII case, for example 'A' (0x41) becomes 'a' (0x61); only
    // letters in [first, last] are touched.
    if (c >= first && c <= last) c = static_cast<char>(c ^ 0x20);
  }
  Value mapped = Value::string(r.budget(), std::move(out), v.is_safe());
  cache.keep(key, s, v.is_safe(), mapped);
  return mapped;
}

Value f_lower(Renderer& r, const Value& v, Args&) { return ascii_case(r, v, to_lower, 'A', 'Z'); }
Value f_upper(Renderer& r, const Value& v, Args&) { return ascii_case(r, v, to_upper, 'a', 'z'); }

// Words start after spaces, hyphens and opening brackets.
bool title_boundary(char32_t c) {
  // Only ASCII whitespace, the hyphen and the four opening brackets are boundaries; ')', '.' or an
  // apostrophe are not.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '-' || c == '(' || c == '{' ||
         c == '[' || c == '<';
}

std::string title(const std::string& s) { return title_case(s, title_boundary); }

// Title passes false, so its result is never marked safe even when the input was.
Value f_title(Renderer& r, const Value& v, Args&) { return mapped_case(r, v, title, false); }

Value f_capitalize(Renderer& r, const Value& v, Args&) { return mapped_case(r, v, capitalize); }

// `v` as text for a string method: a string as it is, anything else printed.
Value as_text(Renderer& r, const Value& v) { return v.is_string() ? v : Value::string(r.budget(), v.to_str()); }

Value f_replace(Renderer& r, const Value& v, Args& args) {
  // Text and two strings, as escaping does it, without binding arguments; text without `old` is the
  // value itself, charged as its copy would be.
  if (v.is_string() && !v.is_safe() && args.keyword.empty() && args.positional.size() == 2 && args.positional[0].is_string() &&
      args.positional[1].is_string() && !args.positional[0].str().empty()) {
    // The shortcut needs unsafe text, exactly two string positionals, no keywords and a non-empty
    // `old`; an empty `old` and safe text go through the method call.
    return replaced_all(r, v, args.positional[0].str(), args.positional[1].str());
  }
  // In the general path `count` is passed on only when given and not none, so an explicit none
  // means replace every occurrence.
  const auto a = bind_args(args, {"old", "new", "count"}, "replace");
  CallArgs call;
  // Both `old` and `new` are turned into text, so numbers can be replaced or inserted.
  call.positional = {as_text(r, a[0]), as_text(r, a[1])};
  if (given(a[2]) && !a[2].is_none()) call.positional.push_back(a[2]);
  return invoke_method(r, as_text(r, v), Method::Replace, call);
}

Value f_trim(Renderer& r, const Value& v, Args& args) {
  // Text stripped of whitespace, by far the commonest use, without going through the method call.
  if (args.positional.empty() && args.keyword.empty() && v.is_string()) return Value::string(r.budget(), strip(v.str(), Value(), true, true));
  const auto a = bind_args(args, {"chars"}, "trim");
  CallArgs call;
  // Once given, `chars` is forwarded even when it is none.
  if (given(a[0])) call.positional.push_back(a[0]);
  return invoke_method(r, as_text(r, v), Method::Strip, call);
}

Value f_split(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"sep", "maxsplit"}, "split");
  CallArgs call;
  // A missing `sep` becomes none, and a missing or none `maxsplit` becomes -1.
  call.positional = {given(a[0]) ? a[0] : Value::none(), given(a[1]) && !a[1].is_none() ? a[1] : Value::integer(-1)};
  return invoke_method(r, as_text(r, v), Method::Split, call);
}

Value f_lines(Renderer& r, const Value& v, Args& args) {
  // The empty name list makes any argument an error.
  bind_args(args, {}, "lines");
  CallArgs call;
  return invoke_method(r, as_text(r, v), Method::Splitlines, call);
}

Value f_string(Renderer& r, const Value& v, Args&) {
  // A string comes back as it is, keeping its safe flag.
  if (v.is_string()) return v;
  std::string text = v.to_str();
  r.check_size(text.size());
  return Value::string(r.budget(), std::move(text));
}

Value f_format(Renderer& r, const Value& v, Args& args) {
  // Positional arguments become a tuple of values and keywords a map, so mixing the two has no
  // single form to format with.
  if (!args.keyword.empty() && !args.positional.empty()) fail("can't handle positional and keyword arguments at the same time");
  Value values = Value::tuple(r.budget(), args.positional);
  if (!args.keyword.empty()) {
    values = Value::map();
    // Each keyword name becomes a string key, so '%(name)s' style templates can read it.
    for (const auto& [k, val] : args.keyword) values.map_data().set(r.budget(), Value::string(r.budget(), k), val);
  }
  std::string text = percent_format(v.to_str(), values);
  r.check_size(text.size());
  return Value::string(r.budget(), std::move(text));
}

// Calls `f` on each line of `s` split at Python's str.splitlines() boundaries, as indent uses them.
template <class F>
void for_each_line(std::string_view s, F&& f) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // The separators are \n, \r, \v, \f and \x1c to \x1e.
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x1c' || c == '\x1d' || c == '\x1e') {
      f(s.substr(start, i - start));
      // A "\r\n" pair counts as one break, so it yields no empty line between the two characters.
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // Text after the last separator is the final line, and text ending in a separator yields no
  // empty final line: "a\nb" gives "a", "b", and "a\n" gives only "a".
  if (start < s.size()) f(s.substr(start));
}

Value f_indent(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"width", "first", "blank"}, "indent");
  std::string indention;
  if (a[0].is_string()) {
    // A string width is used as the indent text exactly as given.
    indention = a[0].str();
  } else {
    // The width defaults to 4, and zero or a negative width gives an empty indent.
    const std::int64_t width = given(a[0]) ? a[0].as_int() : 4;
    if (width > 0) {
      r.check_size(static_cast<std::size_t>(width));
      indention.assign(static_cast<size_t>(width), ' ');
    }
  }
  // Each line is put into the text in place, a step each.
  std::string out;
  bool first = true;
  // The appended "\n" keeps a trailing newline: "a\n" becomes the lines "a" and "", so the output
  // ends in "\n" again. Empty input yields one empty line.
  for_each_line(v.to_str() + "\n", [&](std::string_view line) {
    r.budget().count_pieces(1);
    if (!first) {
      out += '\n';
      // Lines after the first get the indent unless they are empty and `blank` is false.
      if (a[2].truthy() || !line.empty()) out += indention;
    }
    first = false;
    out += line;
    // The size limit is checked after each line, so output grows only as far as the limit allows.
    r.check_size(out.size());
  });
  // The first line is indented only when `first` is true, and only after the loop, by inserting
  // the indent at the front.
  if (a[1].truthy()) out.insert(0, indention);
  return Value::string(r.budget(), std::move(out));
}

// ---- numbers ----

Value f_abs(Renderer&, const Value& v, Args&) {
  // Booleans take the integer branch, so true|abs gives 1.
  if (v.is_int() || v.is_bool()) {
    // INT64_MIN has no positive int64 counterpart, so std::llabs would overflow on it.
    if (v.as_int() == INT64_MIN) fail("integer overflow");
    return Value::integer(std::llabs(v.as_int()));
  }
  if (v.is_float()) return Value::floating(std::fabs(v.as_double()));
  fail(std::string("bad operand type for abs(): '") + v.type_name() + "'");
}

// Python's int() of a string: optional sign, underscores between digits, surrounding whitespace.
bool parse_int(const std::string& text, int base, std::int64_t* out) {
  std::string s = text;
  // Leading and trailing whitespace are dropped, the same set Python strips.
  s.erase(0, s.find_first_not_of(" \t\n\r\f\v"));
  s.erase(s.find_last_not_of(" \t\n\r\f\v") + 1);
  std::string digits;
  for (size_t i = 0; i < s.size(); ++i) {
    // An underscore is dropped only between two alphanumerics: "1_000" becomes "1000", while in
    // "1__0" the first underscore is kept and later rejected as a digit.
    if (s[i] == '_' && i > 0 && i + 1 < s.size() && std::isalnum(static_cast<unsigned char>(s[i - 1])) && std::isalnum(static_cast<unsigned char>(s[i + 1]))) continue;
    digits += s[i];
  }
  if (digits.empty()) return false;
  // A single leading sign is allowed, and a sign alone fails.
  size_t start = (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
  if (start >= digits.size()) return false;
  // Only a lower-case "0x" after the sign is removed, and only for base 16. With "0X" the 'x' is
  // kept and fails the digit check below.
  if (base == 16 && digits.compare(start, 2, "0x") == 0) digits.erase(start, 2);
  for (size_t i = start; i < digits.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
    // Non-alphanumeric characters map to 99, which every base rejects. In base 10, "12a" fails
    // because 'a' is 10.
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : 99;
    if (d >= base) return false;
  }
  // errno is cleared so that ERANGE reports this call alone; out-of-range text is rejected, not
  // clamped.
  errno = 0;
  const long long value = std::strtoll(digits.c_str(), nullptr, base);
  if (errno == ERANGE) return false;
  *out = value;
  return true;
}

bool parse_float(const std::string& text, double* out) {
  std::string s = text;
  s.erase(0, s.find_first_not_of(" \t\n\r\f\v"));
  s.erase(s.find_last_not_of(" \t\n\r\f\v") + 1);
  // Text that is empty after trimming is not a number.
  if (s.empty()) return false;
  std::string clean;
  for (size_t i = 0; i < s.size(); ++i) {
    // Unlike parse_int, an underscore is dropped only between two decimal digits.
    if (s[i] == '_' && i > 0 && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i - 1])) && std::isdigit(static_cast<unsigned char>(s[i + 1]))) continue;
    clean += s[i];
  }
  const std::string low = lower_ascii(clean);
  const std::string body = (low[0] == '-' || low[0] == '+') ? low.substr(1) : low;
  // "inf", "infinity" and "nan" match in any case with an optional sign. The sign sets the
  // direction of infinity only.
  if (body == "inf" || body == "infinity" || body == "nan") {
    *out = body == "nan" ? NAN : (low[0] == '-' ? -INFINITY : INFINITY);
    return true;
  }
  // After the sign only digits, '.', 'e' and signs may appear, with at least one digit, which
  // keeps out text such as hex floats.
  if (body.find_first_not_of("0123456789.e+-") != std::string::npos || body.find_first_of("0123456789") == std::string::npos) return false;
  char* end = nullptr;
  *out = std::strtod(clean.c_str(), &end);
  // The whole text must be consumed: "1.2.3" and "1e" fail because strtod stops early.
  return end && *end == '\0';
}

Value f_int(Renderer&, const Value& v, Args& args) {
  const auto a = bind_args(args, {"default", "base"}, "int");
  // The fallback can be any value, so int('x', 'n/a') can return a string.
  const Value fallback = given(a[0]) ? a[0] : Value::integer(0);
  const int base = given(a[1]) ? static_cast<int>(a[1].as_int()) : 10;
  // Booleans become 0 or 1.
  if (v.is_int() || v.is_bool()) return Value::integer(v.as_int());
  if (v.is_float()) {
    const double d = v.as_double();
    // 9.2e18 lies just below INT64_MAX, which keeps the cast defined; NaN, infinities and larger
    // magnitudes give the fallback.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return fallback;
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return Value::integer(static_cast<std::int64_t>(d));
  }
  if (v.is_string()) {
    std::int64_t i = 0;
    // A base outside 2 to 36 skips the integer parse but still tries the float route, so "3.7"
    // gives 3, while "0x1f" in base 10 fails both and gives the fallback.
    if (base >= 2 && base <= 36 && parse_int(v.str(), base, &i)) return Value::integer(i);
    double d = 0;
    if (parse_float(v.str(), &d) && std::isfinite(d) && std::fabs(d) < 9.2e18) return Value::integer(static_cast<std::int64_t>(d));
  }
  return fallback;
}

Value f_float(Renderer&, const Value& v, Args& args) {
  const auto a = bind_args(args, {"default"}, "float");
  // The default is returned as given, so it need not be a float.
  const Value fallback = given(a[0]) ? a[0] : Value::floating(0.0);
  if (v.is_number()) return Value::floating(v.as_double());
  double d = 0;
  if (v.is_string() && parse_float(v.str(), &d)) return Value::floating(d);
  return fallback;
}

// Python's round(): exact decimal rounding with ties to even; integers stay integers.
Value f_round(Renderer&, const Value& v, Args& args) {
  const auto a = bind_args(args, {"precision", "method"}, "round");
  const std::int64_t precision = given(a[0]) ? a[0].as_int() : 0;
  const std::string method = given(a[1]) ? a[1].to_str() : "common";
  // The method is checked before the value's type.
  if (method != "common" && method != "ceil" && method != "floor") fail("method must be common, ceil or floor");
  if (!v.is_number()) fail(std::string("type ") + v.type_name() + " doesn't define __round__ method");
  // Ceil and floor scale by 10^precision and always return a float, even for integers: 1.234 with
  // precision 1 gives ceil(12.34) = 13, then 1.3.
  if (method != "common") {
    const double scale = std::pow(10.0, static_cast<double>(precision));
    const double x = v.as_double() * scale;
    return Value::floating((method == "ceil" ? std::ceil(x) : std::floor(x)) / scale);
  }
  if (!v.is_float()) {
    // A non-negative precision leaves an integer as it is.
    if (precision >= 0) return Value::integer(v.as_int());
    // Beyond -18 the scale 10^19 does not fit in int64, and every int64 then rounds to 0 anyway.
    const std::int64_t scale = precision < -18 ? 0 : static_cast<std::int64_t>(std::pow(10.0, static_cast<double>(-precision)));
    if (scale == 0) return Value::integer(0);
    const std::int64_t x = v.as_int();
    std::int64_t q = x / scale, rem = x % scale;
    // This turns C++ truncating division into floor division, so the remainder lies in [0, scale).
    if (rem < 0) {
      rem += scale;
      --q;
    }
    // Halves go to the even multiple: 25 at precision -1 gives q=2, rem=5, giving 20; 35 gives 40;
    // -25 becomes q=-3, rem=5, then 20 negative.
    if (rem * 2 > scale || (rem * 2 == scale && (q & 1))) ++q;
    return Value::integer(q * scale);
  }
  const double x = v.as_double();
  // Infinities and NaN come back unchanged.
  if (!std::isfinite(x)) return v;
  if (precision >= 0 && precision <= 300) {
    char buf[400];
    // The value is printed with `precision` decimals and read back; precision is capped at 60 for
    // the print.
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::min<std::int64_t>(precision, 60)), x);
    // The value comes back unchanged when precision is above 60 or the printed text nearly filled
    // the buffer.
    if (std::strlen(buf) < sizeof buf - 1 && precision <= 60) return Value::floating(std::strtod(buf, nullptr));
    return v;
  }
  // A negative precision divides by 10^-precision and rounds half to even in round-to-nearest
  // mode: 125.0 at -1 gives 12.5, then 12, then 120.0.
  const double scale = std::pow(10.0, static_cast<double>(-precision));
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(x / scale) * scale;
  // The caller's rounding mode is restored after the single rounding.
  std::fesetround(saved);
  return Value::floating(rounded);
}

// ---- sequences ----

Value f_length(Renderer&, const Value& v, Args&) { return Value::integer(static_cast<std::int64_t>(length_of(v))); }

Value f_list(Renderer& r, const Value& v, Args&) { return Value::list(r.budget(), iterate(r, v)); }

Value f_first(Renderer& r, const Value& v, Args&) {
  // Lists are read directly, without copying through iterate. An empty sequence gives undefined
  // carrying the message.
  if (v.is_list()) return v.items().empty() ? Value::undefined("No first item, sequence was empty.") : v.items().front();
  auto items = iterate(r, v);
  return items.empty() ? Value::undefined("No first item, sequence was empty.") : items.front();
}

Value f_last(Renderer& r, const Value& v, Args&) {
  if (v.is_list()) return v.items().empty() ? Value::undefined("No last item, sequence was empty.") : v.items().back();
  auto items = iterate(r, v);
  return items.empty() ? Value::undefined("No last item, sequence was empty.") : items.back();
}

Value f_reverse(Renderer& r, const Value& v, Args&) {
  if (v.is_string()) {
    // Strings stay strings, reversed by a slice with step -1; everything else becomes a reversed
    // list.
    return slice(r.budget(), v, Value::none(), Value::none(), Value::integer(-1));
  }
  auto items = iterate(r, v);
  std::reverse(items.begin(), items.end());
  return Value::list(r.budget(), std::move(items));
}

Value f_join(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"d", "attribute"}, "join");
  // The separator defaults to the empty string and is printed if it is not text.
  const std::string sep = given(a[0]) ? a[0].to_str() : "";
  std::string out;
  bool first = true;
  for (const auto& item : iterate(r, v)) {
    if (!first) out += sep;
    first = false;
    (given(a[1]) && !a[1].is_none() ? lookup_path(r.budget(), item, a[1]) : item).append_str(out);
    // The size limit is checked after each item, so a huge join fails part-way rather than at the
    // end.
    r.check_size(out.size());
  }
  return Value::string(r.budget(), std::move(out));
}

Value f_default(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"default_value", "boolean"}, "default");
  const Value fallback = given(a[0]) ? a[0] : Value::string(r.budget(), "");
  // Only undefined is replaced unless `boolean` is true: 0|default(5) gives 0, and 0|default(5,
  // true) gives 5.
  if (v.is_undefined() || (a[1].truthy() && !v.truthy())) return fallback;
  return v;
}

Value f_attr(Renderer&, const Value& v, Args& args) {
  const auto a = bind_args(args, {"name"}, "attr");
  const std::string name = a[0].to_str();
  // Attribute lookup only: a dict's items are not attributes.
  if (v.is_map() && !attribute_named(name).is_method_of(Value::Kind::Map)) return Value::undefined("'dict object' has no attribute '" + name + "'");
  // Undefined input fails here instead of producing another undefined.
  if (v.is_undefined()) fail_undefined(v);
  return get_attribute(v, name);
}

Value min_max(Renderer& r, const Value& v, Args& args, bool want_max, const char* name) {
  const auto a = bind_args(args, {"case_sensitive", "attribute"}, name);
  const auto items = iterate(r, v);
  // An empty sequence gives undefined, not an error.
  if (items.empty()) return Value::undefined(std::string("No aggregated item, sequence was empty."));
  size_t best = 0;
  // The winning key is kept, so each item's key is computed once. Case is ignored unless
  // case_sensitive is true.
  Value best_key = key_of(r.budget(), items[0], a[1], a[0].truthy());
  for (size_t i = 1; i < items.size(); ++i) {
    Value k = key_of(r.budget(), items[i], a[1], a[0].truthy());
    const int c = order(r.budget(), k, best_key);
    // The strict comparison keeps the first of several equal items.
    if (want_max ? c > 0 : c < 0) {
      best = i;
      best_key = std::move(k);
    }
  }
  return items[best];
}

Value f_min(Renderer& r, const Value& v, Args& args) { return min_max(r, v, args, false, "min"); }
Value f_max(Renderer& r, const Value& v, Args& args) { return min_max(r, v, args, true, "max"); }

Value f_sort(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"reverse", "case_sensitive", "attribute"}, "sort");
  auto items = iterate(r, v);
  // The charge is n times (1 + bit width of n): 8 items give bit width 4, so 8 × 5 = 40 units.
  r.count_work(items.size() * (1 + std::bit_width(items.size())));  // the comparisons of a sort
  ValueList keys;
  keys.reserve(items.size());
  // Keys are computed once per item, so lowering and attribute lookups are not repeated for each
  // comparison.
  for (const auto& item : items) keys.push_back(key_of(r.budget(), item, a[2], a[1].truthy()));
  stable_sort_by(r.budget(), items, keys, a[0].truthy());
  return Value::list(r.budget(), std::move(items));
}

Value f_dictsort(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"case_sensitive", "by", "reverse"}, "dictsort");
  // A non-map input fails with the same message as a bad `by`.
  if (!v.is_map()) fail("You can only sort by either \"key\" or \"value\"");
  const std::string by = given(a[1]) ? a[1].to_str() : "key";
  if (by != "key" && by != "value") fail("You can only sort by either \"key\" or \"value\"");
  const auto& entries = v.map_data().entries;
  const bool by_key = by == "key";
  const bool case_sensitive = a[0].truthy();
  ValueList items;
  ValueList keys;
  items.reserve(entries.size());
  keys.reserve(entries.size());
  for (const auto& [k, val] : entries) {
    // Each entry becomes a (key, value) tuple in insertion order, so entries with equal sort keys
    // keep that order.
    items.push_back(Value::tuple(r.budget(), {k, val}));
    keys.push_back(sort_key(r.budget(), by_key ? k : val, case_sensitive));
  }
  stable_sort_by(r.budget(), items, keys, a[2].truthy());
  return Value::list(r.budget(), std::move(items));
}

Value f_items(Renderer& r, const Value& v, Args&) {
  // Undefined gives an empty list instead of failing.
  if (v.is_undefined()) return Value::list(r.budget());
  if (!v.is_map()) fail("Can only get item pairs from a mapping.");
  ValueList items;
  for (const auto& [k, val] : v.map_data().entries) items.push_back(Value::tuple(r.budget(), {k, val}));
  return Value::list(r.budget(), std::move(items));
}

Value f_unique(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"case_sensitive", "attribute"}, "unique");
  ValueList out;
  ValueList seen;
  for (const auto& item : iterate(r, v)) {
    // With case ignored, ["A", "a", "b"] gives ["A", "b"]: the first item is kept as it was, and
    // its lowered key only screens the later ones.
    Value k = key_of(r.budget(), item, a[1], a[0].truthy());
    // Each item is compared against every key seen so far, and the charge grows with that count.
    r.count_work(seen.size() / 8 + 1);
    if (std::any_of(seen.begin(), seen.end(), [&](const Value& s) { return s.equals(r.budget(), k); })) continue;
    seen.push_back(std::move(k));
    out.push_back(item);
  }
  return Value::list(r.budget(), std::move(out));
}

Value f_batch(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"linecount", "fill_with"}, "batch");
  // The count is truncated to an integer, and a non-number becomes 0, which fails.
  const std::int64_t size = a[0].is_number() ? a[0].as_int() : 0;
  if (size <= 0) fail("batch size must be positive");
  ValueList out;
  ValueList current;
  for (auto& item : iterate(r, v)) {
    current.push_back(std::move(item));
    if (static_cast<std::int64_t>(current.size()) == size) {
      out.push_back(Value::list(r.budget(), std::move(current)));
      current.clear();
    }
  }
  if (!current.empty()) {
    // Only the last, incomplete batch is padded, and a none fill counts as no fill: [1..5] batched
    // by 2 with fill 0 gives [[1,2],[3,4],[5,0]].
    if (given(a[1]) && !a[1].is_none()) {
      while (static_cast<std::int64_t>(current.size()) < size) current.push_back(a[1]);
    }
    out.push_back(Value::list(r.budget(), std::move(current)));
  }
  return Value::list(r.budget(), std::move(out));
}

Value f_slice(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"slices", "fill_with"}, "slice");
  const std::int64_t slices = a[0].is_number() ? a[0].as_int() : 0;
  if (slices <= 0) fail("slice count must be positive");
  const auto seq = iterate(r, v);
  const auto length = static_cast<std::int64_t>(seq.size());
  const std::int64_t per_slice = length / slices;
  // The first length % slices slices take one extra item each. With 7 items in 3 slices,
  // per_slice=2 and with_extra=1.
  const std::int64_t with_extra = length % slices;
  // More slices than items just gives empty trailing slices, up to this bound.
  if (slices > length + 1000000) fail("too many slices");
  std::int64_t offset = 0;
  ValueList out;
  for (std::int64_t n = 0; n < slices; ++n) {
    const std::int64_t start = offset + n * per_slice;
    if (n < with_extra) ++offset;
    // For 7 items in 3 slices the ranges are [0,3), [3,5) and [5,7).
    const std::int64_t end = offset + (n + 1) * per_slice;
    ValueList part(seq.begin() + start, seq.begin() + end);
    // The fill goes only to slices without an extra item, so all slices end up the same length.
    if (given(a[1]) && !a[1].is_none() && n >= with_extra) part.push_back(a[1]);
    out.push_back(Value::list(r.budget(), std::move(part)));
  }
  return Value::list(r.budget(), std::move(out));
}

Value f_sum(Renderer& r, const Value& v, Args& args) {
  const auto a = bind_args(args, {"attribute", "start"}, "sum");
  // `start` defaults to 0 and can be any value that supports Add with the items.
  Value total = given(a[1]) ? a[1] : Value::integer(0);
  for (const auto& item : iterate(r, v)) {
    // The output byte limit is passed to binary_op on every addition.
    total = binary_op(r.budget(), BinaryOp::Add, total, given(a[0]) && !a[0].is_none() ? lookup_path(r.budget(), item, a[0]) : item, r.limits().max_output_bytes);
  }
  return total;
}

Value f_bool(Renderer&, const Value& v, Args&) { return Value::boolean(v.truthy()); }

Value f_chain(Renderer& r, const Value& v, Args& args) {
  ValueList out = iterate(r, v);
  for (const auto& other : args.positional) {
    // Each positional argument is iterated in turn and appended after the input's items.
    for (auto& item : iterate(r, other)) out.push_back(std::move(item));
  }
  return Value::list(r.budget(), std::move(out));
}

Value f_zip(Renderer& r, const Value& v, Args& args) {
  std::vector<ValueList> columns{iterate(r, v)};
  for (const auto& other : args.positional) columns.push_back(iterate(r, other));
  size_t rows = columns[0].size();
  // The result has as many rows as the shortest sequence, and with no arguments each row is a
  // one-element tuple.
  for (const auto& c : columns) rows = std::min(rows, c.size());
  ValueList out;
  for (size_t i = 0; i < rows; ++i) {
    ValueList row;
    for (const auto& c : columns) row.push_back(c[i]);
    out.push_back(Value::tuple(r.budget(), std::move(row)));
  }
  return Value::list(r.budget(), std::move(out));
}

// ---- select / map ----

// select('test', args...) and friends: the test and its arguments start at `first` of the positionals.
bool run_test(Renderer& r, const Value& item, Args& args, size_t first) {
  // Without a test name, an item passes when it is truthy.
  if (args.positional.size() <= first) return item.truthy();
  const std::string name = args.positional[first].to_str();
  const TestFn* test = r.builtins().test(name);
  if (!test) fail("No test named '" + name + "'.");
  CallArgs test_args;
  // Positionals after the test name, and every keyword, go to the test.
  test_args.positional.assign(args.positional.begin() + static_cast<long>(first) + 1, args.positional.end());
  test_args.keyword = args.keyword;
  return (*test)(r, item, test_args);
}

Value select_items(Renderer& r, const Value& v, Args& args, bool by_attribute, bool keep) {
  // The attribute variants read the attribute from the first positional and the test name from the
  // second.
  if (by_attribute && args.positional.empty()) fail("Missing parameter for attribute name");
  ValueList out;
  for (const auto& item : iterate(r, v)) {
    const Value subject = by_attribute ? lookup_path(r.budget(), item, args.positional[0]) : item;
    // The original item is kept or dropped, never the attribute value that was tested.
    if (run_test(r, subject, args, by_attribute ? 1 : 0) == keep) out.push_back(item);
  }
  return Value::list(r.budget(), std::move(out));
}

// `keep` true keeps items that pass the test, false keeps those that fail it.
Value f_select(Renderer& r, const Value& v, Args& args) { return select_items(r, v, args, false, true); }
Value f_reject(Renderer& r, const Value& v, Args& args) { return select_items(r, v, args, false, false); }
Value f_selectattr(Renderer& r, const Value& v, Args& args) { return select_items(r, v, args, true, true); }
Value f_rejectattr(Renderer& r, const Value& v, Args& args) { return select_items(r, v, args, true, false); }

Value f_map(Renderer& r, const Value& v, Args& args) {
  ValueList out;
  const Value* attribute = nullptr;
  const Value* fallback = nullptr;
  for (const auto& [k, val] : args.keyword) {
    if (k == "attribute") attribute = &val;
    if (k == "default") fallback = &val;
  }
  // A keyword `attribute` takes precedence over any filter name; `default` replaces only lookups
  // that come back undefined.
  if (attribute) {
    for (const auto& item : iterate(r, v)) {
      Value found = lookup_path(r.budget(), item, *attribute);
      out.push_back(found.is_undefined() && fallback ? *fallback : found);
    }
    return Value::list(r.budget(), std::move(out));
  }
  if (args.positional.empty()) fail("map requires a filter argument");
  const std::string name = args.positional[0].to_str();
  // Filters are found by name in the same table add_standard_filters fills.
  const FilterFn* filter = r.builtins().filter(name);
  if (!filter) fail("No filter named '" + name + "'.");
  for (const auto& item : iterate(r, v)) {
    CallArgs filter_args;
    // The arguments are rebuilt for each item because a filter receives them by non-const
    // reference.
    filter_args.positional.assign(args.positional.begin() + 1, args.positional.end());
    filter_args.keyword = args.keyword;
    out.push_back((*filter)(r, item, filter_args));
  }
  return Value::list(r.budget(), std::move(out));
}

Value f_groupby(Renderer& r, const Value& v, Args& args) {
  // case_sensitive defaults to false, so "a" and "A" fall into one group.
  const auto a = bind_args(args, {"attribute", "default", "case_sensitive"}, "groupby");
  auto items = iterate(r, v);
  ValueList values;
  ValueList keys;
  for (const auto& item : items) {
    Value raw = lookup_path(r.budget(), item, a[0]);
    // `default` stands in for items lacking the attribute, and so groups them together.
    if (raw.is_undefined() && given(a[1])) raw = a[1];
    values.push_back(raw);
    keys.push_back(sort_key(r.budget(), raw, a[2].truthy()));
  }
  std::vector<size_t> idx(items.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  // The sort is stable, so members of a group keep their input order.
  std::stable_sort(idx.begin(), idx.end(), [&](size_t x, size_t y) { return order(r.budget(), keys[x], keys[y]) < 0; });
  ValueList groups;
  // Each group runs while the keys equal the first member's key. Its label is that member's raw
  // value, so groups sorted without case are labelled as first written.
  for (size_t k = 0; k < idx.size();) {
    const size_t first = idx[k];
    ValueList members;
    while (k < idx.size() && keys[idx[k]].equals(r.budget(), keys[first])) members.push_back(items[idx[k++]]);
    groups.push_back(Value::tuple(r.budget(), {values[first], Value::list(r.budget(), std::move(members))}));
  }
  return Value::list(r.budget(), std::move(groups));
}

// Python's pprint for values that fit on one line: repr with dict keys sorted.
void append_pprint(RenderBudget& budget, std::string& out, const Value& v, int depth = 0) {
  // The depth check bounds recursion on deeply nested values.
  check_walk_depth(depth);
  if (v.is_map()) {
    // The entries are copied before sorting, so the map keeps its own order.
    auto entries = v.map_data().entries;
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& x, const auto& y) { return order(budget, x.first, y.first) < 0; });
    out += '{';
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) out += ", ";
      entries[i].first.append_repr(out);
      out += ": ";
      append_pprint(budget, out, entries[i].second, depth + 1);
    }
    out += '}';
  } else if (v.is_list()) {
    // This branch takes tuples too, choosing the brackets by kind.
    const bool tuple = v.kind() == Value::Kind::Tuple;
    out += tuple ? '(' : '[';
    const auto& items = v.items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      append_pprint(budget, out, items[i], depth + 1);
    }
    // A one-element tuple prints as (1,), as in Python.
    if (tuple && items.size() == 1) out += ',';
    out += tuple ? ')' : ']';
  } else {
    v.append_repr(out);
  }
}

Value f_pprint(Renderer& r, const Value& v, Args&) {
  std::string out;
  append_pprint(r.budget(), out, v);
  // The size is checked once, after the whole text is built.
  r.check_size(out.size());
  return Value::string(r.budget(), std::move(out));
}

}  // namespace

void add_standard_filters(Builtins& b) {
  // Each name maps to its function. The aliases e, count and d share the functions of escape,
  // length and default.
  auto& f = b.filters;
  f["safe"] = f_safe;
  f["escape"] = f["e"] = f_escape;
  f["lower"] = f_lower;
  f["upper"] = f_upper;
  f["title"] = f_title;
  f["capitalize"] = f_capitalize;
  f["replace"] = f_replace;
  f["length"] = f["count"] = f_length;
  f["dictsort"] = f_dictsort;
  f["items"] = f_items;
  f["reverse"] = f_reverse;
  f["trim"] = f_trim;
  f["join"] = f_join;
  f["split"] = f_split;
  f["lines"] = f_lines;
  f["default"] = f["d"] = f_default;
  f["round"] = f_round;
  f["abs"] = f_abs;
  f["int"] = f_int;
  f["float"] = f_float;
  f["attr"] = f_attr;
  f["first"] = f_first;
  f["last"] = f_last;
  f["min"] = f_min;
  f["max"] = f_max;
  f["sort"] = f_sort;
  f["list"] = f_list;
  f["string"] = f_string;
  f["bool"] = f_bool;
  f["batch"] = f_batch;
  f["slice"] = f_slice;
  f["sum"] = f_sum;
  f["indent"] = f_indent;
  f["select"] = f_select;
  f["reject"] = f_reject;
  f["selectattr"] = f_selectattr;
  f["rejectattr"] = f_rejectattr;
  f["map"] = f_map;
  f["groupby"] = f_groupby;
  f["unique"] = f_unique;
  f["chain"] = f_chain;
  f["zip"] = f_zip;
  f["pprint"] = f_pprint;
  f["format"] = f_format;
}

}  // namespace orvane_tavrin::jinja
