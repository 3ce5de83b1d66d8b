// The Python methods that real chat templates call on strings, dicts and lists.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "jinja/error.h"
#include "jinja/operators.h"
#include "jinja/renderer.h"
#include "jinja/text_case.h"

namespace orvane_tavrin::jinja {
namespace {

// Only these ASCII bytes count as whitespace for strip and split, the separator controls 0x1C to
// 0x1F among them, so no byte of a multibyte UTF-8 character ever matches and non-ASCII spaces are
// kept.
bool is_py_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || (c >= '\x1c' && c <= '\x1f');
}

}  // namespace

// Binds a call's arguments to named slots: positional arguments fill the slots in order, and each
// keyword goes to the slot whose position in `names` equals its own. Callers index the result with
// the same positions, so `names` must list the parameters in the method's positional order.
BoundArgs bind_args(const CallArgs& args, std::initializer_list<const char*> names, std::string_view method) {
  // BoundArgs holds at most kMaxParams slots, so a longer name list would write past them.
  if (names.size() > BoundArgs::kMaxParams) fail(std::string(method) + "(): too many parameters to bind");
  // For example, names {"sep", "maxsplit"} with three positional arguments fails with "takes at
  // most 2 arguments".
  if (args.positional.size() > names.size()) fail(std::string(method) + "() takes at most " + std::to_string(names.size()) + " arguments");
  BoundArgs out;
  for (size_t i = 0; i < args.positional.size(); ++i) out.values[i] = &args.positional[i];
  // A linear search suffices, since names holds a handful of entries at most.
  for (const auto& [key, v] : args.keyword) {
    size_t i = 0;
    for (const char* n : names) {
      if (key == n) break;
      ++i;
    }
    // The search ran off the end, so the keyword names no parameter of this method.
    if (i == names.size()) fail(std::string(method) + "() got an unexpected keyword argument '" + key + "'");
    out.values[i] = &v;
  }
  return out;
}

namespace {

// Returns a reference into `v`, which must outlive the use of the result; a value of any other
// type fails with its type name.
const std::string& need_string(const Value& v, const char* what) {
  if (!v.is_string()) fail(std::string(what) + " must be str, not " + v.type_name());
  return v.str();
}

}  // namespace

// Python's strip, lstrip and rstrip in one function: `left` and `right` pick the ends. With None
// or no argument, whitespace bytes go; otherwise any character of `chars` goes. For example,
// strip("xxhixy", "xy") gives "hi".
std::string strip(const std::string& s, const Value& chars, bool left, bool right) {
  size_t begin = 0, end = s.size();
  if (chars.is_none() || chars.is_undefined()) {
    while (left && begin < end && is_py_space(s[begin])) ++begin;
    while (right && end > begin && is_py_space(s[end - 1])) --end;
  } else {
    // Character sets are compared by code point; the set is sorted so that each test is a search.
    std::vector<std::string_view> set;
    // The set holds whole UTF-8 characters as views into the argument string, so a multibyte
    // character is removed only when all its bytes match.
    utf8::for_each_char(need_string(chars, "strip arg"), [&](std::string_view c) { set.push_back(c); });
    std::sort(set.begin(), set.end());
    // Sorting and dropping duplicates is what lets binary_search test membership below.
    set.erase(std::unique(set.begin(), set.end()), set.end());
    auto member = [&](std::string_view c) { return std::binary_search(set.begin(), set.end(), c); };
    // A member ending at or starting at a position is one of at most four lengths.
    auto starts = [&](size_t at) -> size_t {
      // Tries lengths 1 to 4, the possible sizes of a UTF-8 character. A shorter slice of a
      // multibyte character is an incomplete sequence, so it never equals a set member, which is
      // always a whole character.
      for (size_t n = 1; n <= 4 && at + n <= end; ++n) {
        if (member(std::string_view(s).substr(at, n))) return n;
      }
      return 0;
    };
    auto ends = [&](size_t at) -> size_t {
      // `at >= begin + n` keeps the slice from reaching back past the left edge already stripped.
      for (size_t n = 1; n <= 4 && at >= begin + n; ++n) {
        if (member(std::string_view(s).substr(at - n, n))) return n;
      }
      return 0;
    };
    // Left stripping runs first; the right loop then stops at `begin`, so the two ends never cross
    // and an all-stripped string gives "".
    for (size_t n; left && begin < end && (n = starts(begin));) begin += n;
    for (size_t n; right && end > begin && (n = ends(end));) end -= n;
  }
  return s.substr(begin, end - begin);
}

namespace {

// Python's split and rsplit. A maxsplit that is not an integer reads as -1, which means no limit.
Value split(RenderBudget& budget, const std::string& s, const Value& sep, const Value& maxsplit_value, bool from_right) {
  std::int64_t maxsplit = maxsplit_value.is_int() ? maxsplit_value.as_int() : -1;
  ValueList parts;
  auto add = [&](std::size_t from, std::size_t to) {
    budget.count_parts(1);
    parts.push_back(Value::string(budget, s.substr(from, to - from)));
  };
  if (sep.is_none() || sep.is_undefined()) {
    // Runs of whitespace separate; leading and trailing whitespace yield nothing. Once `maxsplit`
    // parts are split off, the rest, stripped, is the last part.
    const auto limit = static_cast<std::size_t>(maxsplit);
    // Without a limit, splitting from the right gives the same parts as from the left, so rsplit
    // takes the simpler forward scan.
    if (!from_right || maxsplit < 0) {
      for (size_t i = 0;;) {
        while (i < s.size() && is_py_space(s[i])) ++i;
        if (i >= s.size()) break;
        // Once the limit is reached, the rest of the text, with its trailing whitespace removed,
        // becomes one part. For example, "a b  c " with maxsplit 1 gives ["a", "b  c"].
        if (maxsplit >= 0 && parts.size() == limit) {
          size_t end = s.size();
          while (is_py_space(s[end - 1])) --end;
          add(i, end);
          break;
        }
        size_t j = i;
        while (j < s.size() && !is_py_space(s[j])) ++j;
        add(i, j);
        i = j;
      }
    } else {
      // Parts are collected from the end and reversed at the close. For example, " a b c" with
      // maxsplit 1 gives ["a b", "c"].
      for (size_t j = s.size();;) {
        while (j > 0 && is_py_space(s[j - 1])) --j;
        if (j == 0) break;
        if (parts.size() == limit) {
          size_t begin = 0;
          while (is_py_space(s[begin])) ++begin;
          add(begin, j);
          break;
        }
        size_t i = j;
        while (i > 0 && !is_py_space(s[i - 1])) --i;
        add(i, j);
        j = i;
      }
      std::reverse(parts.begin(), parts.end());
    }
  } else {
    const std::string& d = need_string(sep, "separator");
    // As in Python, an empty separator is an error, not a split between characters.
    if (d.empty()) fail("empty separator");
    if (!from_right) {
      size_t start = 0;
      // Each search starts after the previous separator, so matches never overlap. For example,
      // "a,b,c" with maxsplit 1 gives ["a", "b,c"].
      for (size_t at; (maxsplit < 0 || static_cast<std::int64_t>(parts.size()) < maxsplit) && (at = find_text(s, d, start)) != std::string::npos;) {
        add(start, at);
        start = at + d.size();
      }
      // The remainder is always added, so "" gives [""] and "a," gives ["a", ""].
      add(start, s.size());
    } else {
      size_t end = s.size();
      // Charges the budget once for the whole backward search, before the loop.
      budget.count_reverse_search(s.size(), d.size());
      while (maxsplit < 0 || static_cast<std::int64_t>(parts.size()) < maxsplit) {
        // Checked before `end - d.size()` is computed, which would wrap around if end were
        // smaller.
        if (end < d.size()) break;
        // Searching from end - d.size() finds only separators that lie wholly before `end`. For
        // example, "a,b,c" with maxsplit 1 finds the comma at 3 and gives ["a,b", "c"].
        const size_t at = s.rfind(d, end - d.size());
        if (at == std::string::npos) break;
        add(at + d.size(), end);
        end = at;
      }
      add(0, end);
      std::reverse(parts.begin(), parts.end());
    }
  }
  return Value::list(budget, std::move(parts));
}

// startswith and endswith. A tuple of affixes matches when any one of them does, tested in order
// and stopping at the first match; a non-string affix fails only if the loop reaches it.
bool affix_match(const std::string& s, const Value& affix, bool prefix) {
  auto one = [&](const Value& a) {
    const std::string& t = need_string(a, prefix ? "startswith first arg" : "endswith first arg");
    // A longer affix cannot match, and this check also keeps `s.size() - t.size()` from wrapping.
    if (t.size() > s.size()) return false;
    return prefix ? s.compare(0, t.size(), t) == 0 : s.compare(s.size() - t.size(), t.size(), t) == 0;
  };
  if (affix.kind() == Value::Kind::Tuple) {
    for (const auto& a : affix.items()) {
      if (one(a)) return true;
    }
    return false;
  }
  return one(affix);
}

// Absent indices take `fallback`. Bools are accepted as indices, as in Python.
std::int64_t slice_index(const Value& v, std::int64_t fallback) {
  if (v.is_undefined() || v.is_none()) return fallback;
  if (!v.is_int() && !v.is_bool()) fail("slice indices must be integers or None or have an __index__ method");
  return v.as_int();
}

// The bytes [*from, *to) of `s` that the character positions `start` and `end` select, as str.find
// and str.count read them: negative positions count from the end and both are clipped to the text.
// False when the range holds no place at all, not even for the empty string (start past the end,
// or after `end`).
bool search_range(const std::string& s, const Value& start, const Value& end, std::size_t* from, std::size_t* to) {
  *from = 0;
  *to = s.size();
  // With neither bound given, the whole string is the range, and the character count below is
  // skipped.
  if ((start.is_undefined() || start.is_none()) && (end.is_undefined() || end.is_none())) return true;
  const auto n = static_cast<std::int64_t>(utf8::char_count(s));
  std::int64_t lo = slice_index(start, 0);
  std::int64_t hi = slice_index(end, n);
  // Negative positions count from the end. For example, start -2 on "hello" (n = 5) becomes 3, and
  // -9 clips to 0.
  if (lo < 0) lo = std::max<std::int64_t>(lo + n, 0);
  if (hi < 0) hi = std::max<std::int64_t>(hi + n, 0);
  hi = std::min(hi, n);
  // For example, start 10 on "hello" gives false, so find("", 10) returns -1 and count gives 0, as
  // in Python. Otherwise both positions become byte offsets, the end one found from `*from` so the
  // text is not walked twice.
  if (lo > n || lo > hi) return false;
  *from = utf8::char_offset(s, static_cast<std::size_t>(lo));
  *to = *from + utf8::char_offset(std::string_view(s).substr(*from), static_cast<std::size_t>(hi - lo));
  return true;
}

// Counts non-overlapping matches: each search resumes after the previous match, so "aaaa" holds
// "aa" twice. An empty `sub` matches between every pair of characters and at both ends, which
// gives char_count + 1.
std::int64_t count_occurrences(std::string_view s, std::string_view sub) {
  if (sub.empty()) return static_cast<std::int64_t>(utf8::char_count(s)) + 1;
  std::int64_t n = 0;
  for (size_t at = find_text(s, sub); at != std::string::npos; at = find_text(s, sub, at + sub.size())) ++n;
  return n;
}

// Byte offset to character index.
std::int64_t char_index(const std::string& s, size_t byte) {
  // find, index and their reverse forms return character positions, so a byte offset is turned
  // into the count of characters before it.
  return static_cast<std::int64_t>(utf8::char_count(std::string_view(s).substr(0, byte)));
}

// str.format with "{}", "{0}" and "{name}" fields (no conversions or format specs beyond the field).
std::string py_format(const std::string& fmt, const CallArgs& args) {
  std::string out;
  size_t auto_index = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c == '{' && i + 1 < fmt.size() && fmt[i + 1] == '{') {
      out += '{';
      ++i;
    } else if (c == '}' && i + 1 < fmt.size() && fmt[i + 1] == '}') {
      out += '}';
      ++i;
    } else if (c == '{') {
      const size_t close = fmt.find('}', i);
      if (close == std::string::npos) fail("Single '{' encountered in format string");
      // The field's text runs to the first '}', so a nested brace cannot occur inside a field.
      std::string field = fmt.substr(i + 1, close - i - 1);
      const size_t colon = field.find_first_of(":!");
      // Conversions (!r) and format specs (:>5) are cut off and ignored, so "{0:>5}" formats like
      // "{0}".
      if (colon != std::string::npos) field.resize(colon);
      const Value* v = nullptr;
      // "{}" takes the next positional argument, counted separately from any numbered fields.
      if (field.empty()) {
        if (auto_index >= args.positional.size()) fail("Replacement index " + std::to_string(auto_index) + " out of range for positional args tuple");
        v = &args.positional[auto_index++];
      } else if (std::all_of(field.begin(), field.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
        // The field is all digits here, since an empty field was handled above.
        const size_t k = static_cast<size_t>(std::atol(field.c_str()));
        if (k >= args.positional.size()) fail("Replacement index " + field + " out of range for positional args tuple");
        v = &args.positional[k];
      } else {
        for (const auto& [key, val] : args.keyword) {
          // The loop does not stop at a match, so when a name appears twice the last keyword wins.
          if (key == field) v = &val;
        }
        if (!v) fail("KeyError: '" + field + "'");
      }
      v->append_str(out);
      // The loop's ++i then moves past the closing brace.
      i = close;
    } else if (c == '}') {
      // A '}' not doubled and not closing a field is an error, as in Python.
      fail("Single '}' encountered in format string");
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

namespace {

// replaced_text from `first`, where the first occurrence of `from` was found already.
Value replaced_at(Renderer& r, const std::string& s, const std::string& from, const std::string& to, std::int64_t limit,
                  size_t first) {
  std::string out;
  // Room for the text and a few replacements: most texts have one or two, and growing a string
  // piece by piece copies it each time.
  out.reserve(s.size() + (to.size() > from.size() ? 4 * (to.size() - from.size()) : 0));
  size_t start = 0;
  // `at` is tested before `limit` is decremented, so the count goes down only for a match that is
  // replaced; with limit 2 and three matches, the third is copied as it stands. A negative limit
  // means no limit.
  for (size_t at = first; at != std::string::npos && (limit < 0 || limit-- > 0); at = find_text(s, from, start)) {
    r.budget().count_pieces(1);
    out.append(s, start, at - start);
    out += to;
    start = at + from.size();
    // Checked after each replacement, so repeated growth fails as soon as the size bound is
    // passed, not after the whole text is built.
    r.check_size(out.size());
  }
  // Copies the text after the last replacement, or the whole text when there was none.
  out.append(s, start);
  return Value::string(r.budget(), std::move(out));
}

}  // namespace

Value replaced_text(Renderer& r, const std::string& s, const std::string& from, const std::string& to, std::int64_t limit) {
  // A limit of 0 skips the search and gives an unchanged copy.
  return replaced_at(r, s, from, to, limit, limit == 0 ? std::string::npos : find_text(s, from));
}

Value replaced_from(Renderer& r, const std::string& s, const std::string& from, const std::string& to, size_t first) {
  return replaced_at(r, s, from, to, -1, first);
}

std::optional<Value> replaced_if_found(Renderer& r, const std::string& s, const std::string& from, const std::string& to) {
  // `nullopt` lets the caller keep its existing value without building a new string.
  const size_t first = first_to_replace(r.budget(), s, from);
  if (first == std::string::npos) return std::nullopt;
  return replaced_from(r, s, from, to, first);
}

Value replaced_all(Renderer& r, const Value& text, const std::string& from, const std::string& to) {
  // Returns the original Value when nothing matches, so no string is copied.
  if (std::optional<Value> replaced = replaced_if_found(r, text.str(), from, to)) return std::move(*replaced);
  return text;
}

namespace {

Value string_method(Renderer& r, const std::string& s, Method m, CallArgs& args) {
  RenderBudget& budget = r.budget();
  const std::string_view name = method_name(m);
  // Binds with this method's name, so error messages name the method that was called.
  auto arg = [&](std::initializer_list<const char*> names) { return bind_args(args, names, name); };
  // Empty strings give false, as in Python. Each byte is tested alone by the <cctype> classifier,
  // so the bytes of a multibyte character are judged one by one.
  auto all = [&](int (*pred)(int)) {
    return Value::boolean(!s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
      return pred(static_cast<unsigned char>(c)) != 0;
    }));
  };
  switch (m) {
    case Method::Strip:
    case Method::Lstrip:
    case Method::Rstrip: {
      const auto a = arg({"chars"});
      // Strip uses both ends, Lstrip only the left end, Rstrip only the right end.
      return Value::string(budget, strip(s, a[0], m != Method::Rstrip, m != Method::Lstrip));
    }
    case Method::Split:
    case Method::Rsplit: {
      const auto a = arg({"sep", "maxsplit"});
      return split(budget, s, a[0], a[1], m == Method::Rsplit);
    }
    case Method::Splitlines: {
      // Breaks at "\n", "\r" and "\r\n"; a break at the end adds no empty last line. For example,
      // "a\r\nb\n" gives ["a", "b"] and "" gives [].
      ValueList lines;
      size_t start = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' || s[i] == '\r') {
          budget.count_parts(1);
          lines.push_back(Value::string(budget, s.substr(start, i - start)));
          if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
          start = i + 1;
        }
      }
      if (start < s.size()) {
        budget.count_parts(1);
        lines.push_back(Value::string(budget, s.substr(start)));
      }
      return Value::list(budget, std::move(lines));
    }
    case Method::Startswith:
    case Method::Endswith: {
      const auto a = arg({"affix", "start", "end"});
      // The subject is read in place; only a slice of it is built.
      if (a[1].is_int() || a[2].is_int()) {
        const Value sliced =
            slice(budget, Value::string(budget, s), a[1], a[2].is_undefined() ? Value::none() : a[2], Value::none());
        return Value::boolean(affix_match(sliced.str(), a[0], m == Method::Startswith));
      }
      return Value::boolean(affix_match(s, a[0], m == Method::Startswith));
    }
    case Method::Upper:
      // Case mapping is charged in proportion to the text's length in bytes.
      budget.count_case_mapping(s.size());
      return Value::string(budget, to_upper(s));
    case Method::Lower:
      budget.count_case_mapping(s.size());
      return Value::string(budget, to_lower(s));
    case Method::Swapcase: {
      budget.count_case_mapping(s.size());
      // Swaps case byte by byte with <cctype>, so only ASCII letters are swapped.
      std::string out = s;
      for (auto& c : out)
        c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                  ? std::tolower(static_cast<unsigned char>(c))
                                  : std::toupper(static_cast<unsigned char>(c)));
      return Value::string(budget, std::move(out));
    }
    case Method::Title:
      budget.count_case_mapping(s.size());
      // A new word starts after any character that is not a letter, so "they're" title-cases to
      // "They'Re", as in Python.
      return Value::string(budget, title_case(s, [](char32_t c) { return !is_letter(c); }));
    case Method::Capitalize:
      budget.count_case_mapping(s.size());
      return Value::string(budget, capitalize(s));
    case Method::Replace: {
      const auto a = arg({"old", "new", "count"});
      const std::string& from = need_string(a[0], "replace() argument 1");
      const std::string& to = need_string(a[1], "replace() argument 2");
      std::int64_t limit = a[2].is_int() ? a[2].as_int() : -1;
      std::string out;
      // An empty `old` inserts `new` before each character and once after the last, up to `count`
      // insertions. For example, "ab" with "-" gives "-a-b-", and with count 2 gives "-a-b".
      if (from.empty()) {
        std::int64_t done = 0;
        utf8::for_each_char(s, [&](std::string_view ch) {
          if (limit < 0 || done < limit) {
            budget.count_pieces(1);
            out += to;
            ++done;
          }
          out += ch;
          r.check_size(out.size());
        });
        if (limit < 0 || done < limit) out += to;
        return Value::string(budget, std::move(out));
      }
      return replaced_text(r, s, from, to, limit);
    }
    case Method::Find:
    case Method::Rfind:
    case Method::Index:
    case Method::Rindex: {
      const bool reverse = m == Method::Rfind || m == Method::Rindex;
      const auto a = arg({"sub", "start", "end"});
      const std::string& sub = need_string(a[0], "must be str");
      std::size_t from = 0, to = 0;
      std::size_t at = std::string::npos;
      // When search_range fails, `at` stays npos, so find gives -1 and index fails.
      if (search_range(s, a[1], a[2], &from, &to)) {
        const std::string_view range(s.data() + from, to - from);
        if (reverse) budget.count_reverse_search(range.size(), sub.size());
        at = reverse ? range.rfind(sub) : find_text(range, sub);
      }
      if (at == std::string::npos) {
        if (m == Method::Index || m == Method::Rindex) fail("substring not found");
        return Value::integer(-1);
      }
      // The match's byte offset is relative to the range, so `from` is added back before it
      // becomes a character index into the whole string.
      return Value::integer(char_index(s, from + at));
    }
    case Method::Count: {
      const auto a = arg({"sub", "start", "end"});
      const std::string& sub = need_string(a[0], "must be str");
      std::size_t from = 0, to = 0;
      // A range with no place in it counts nothing, even for the empty substring.
      if (!search_range(s, a[1], a[2], &from, &to)) return Value::integer(0);
      return Value::integer(count_occurrences(std::string_view(s.data() + from, to - from), sub));
    }
    case Method::Join: {
      const auto a = arg({"iterable"});
      std::string out;
      bool first = true;
      // Accepts any value that iterate can walk; each item must be a string, and the size is
      // checked after every append.
      for (const auto& item : iterate(r, a[0])) {
        if (!first) out += s;
        first = false;
        if (!item.is_string())
          fail(std::string("sequence item: expected str instance, ") + item.type_name() + " found");
        out += item.str();
        r.check_size(out.size());
      }
      return Value::string(budget, std::move(out));
    }
    case Method::Format: {
      std::string text = py_format(s, args);
      r.check_size(text.size());
      return Value::string(budget, std::move(text));
    }
    case Method::Isdigit:
      return all(::isdigit);
    case Method::Isalpha:
      return all(::isalpha);
    case Method::Isalnum:
      return all(::isalnum);
    case Method::Isspace:
      return all(::isspace);
    case Method::Isupper:
      return Value::boolean(has_only_case(s, true));
    case Method::Islower:
      return Value::boolean(has_only_case(s, false));
    default:
      fail("'str' object has no attribute '" + std::string(name) + "'");
  }
}

Value map_method(Renderer& r, const Value& obj, Method m, CallArgs& args) {
  RenderBudget& budget = r.budget();
  const std::string_view name = method_name(m);
  MapData& map = obj.map_data();
  switch (m) {
    case Method::Items:
    case Method::Keys:
    case Method::Values: {
      // These three take no arguments; results follow the order of the map's entries.
      if (!args.positional.empty() || !args.keyword.empty())
        fail(std::string(name) + "() takes no arguments");
      ValueList out;
      out.reserve(map.size());
      for (const auto& [k, v] : map.entries)
        out.push_back(m == Method::Items ? Value::tuple(budget, {k, v}) : m == Method::Keys ? k : v);
      return Value::list(budget, std::move(out));
    }
    case Method::Get: {
      // A key is required; the default is optional.
      if (args.positional.empty() && args.keyword.empty()) fail("get expected at least 1 argument, got 0");
      const auto a = bind_args(args, {"key", "default"}, name);
      return dict_get(budget, map, a[0], a[1]);
    }
    case Method::Pop: {
      const auto a = bind_args(args, {"key", "default"}, name);
      Value removed;
      if (map.remove(budget, a[0], &removed)) return removed;
      // The default counts only as a second positional argument. Without it, a missing key fails
      // with KeyError and the key's repr.
      if (args.positional.size() < 2) {
        std::string shown;
        a[0].append_repr(shown);
        fail("KeyError: " + shown);
      }
      return a[1];
    }
    case Method::Setdefault: {
      const auto a = bind_args(args, {"key", "default"}, name);
      // An existing key is returned unchanged and its value is not replaced; a missing default
      // stores None.
      if (const Value* v = map.find(budget, a[0])) return *v;
      const Value def = a[1].is_undefined() ? Value::none() : a[1];
      map.set(budget, a[0], def);
      r.note_insertion(obj, def);
      return def;
    }
    case Method::Copy:
      // The copy gets its own MapData, built from this map's, so keys set in either map later do
      // not show in the other.
      return Value::map(make_ref<MapData>(map));
    case Method::Update:
      // Positional mappings are merged in order, then the keywords, so a later key overwrites an
      // earlier one.
      for (const auto& other : args.positional) {
        if (!other.is_map()) fail("update() argument must be a mapping");
        for (const auto& [k, v] : other.map_data().entries) {
          map.set(budget, k, v);
          r.note_insertion(obj, v);
        }
      }
      for (const auto& [k, v] : args.keyword) {
        // Keyword names become string keys.
        map.set(budget, Value::string(budget, k), v);
        r.note_insertion(obj, v);
      }
      return Value::none();
    default:
      fail("'dict' object has no attribute '" + std::string(name) + "'");
  }
}

Value list_method(Renderer& r, const Value& obj, Method m, CallArgs& args) {
  RenderBudget& budget = r.budget();
  const std::string_view name = method_name(m);
  const bool is_tuple = obj.kind() == Value::Kind::Tuple;
  auto& items = obj.list_data().items;
  // Adds the length to a negative index once: -1 on three items is 2, and -5 stays negative.
  auto normalize = [&](std::int64_t i) {
    if (i < 0) i += static_cast<std::int64_t>(items.size());
    return i;
  };
  // index and count are the only methods tuples share with lists; each other method fails on a
  // tuple at the next check.
  if (m == Method::Index || m == Method::Count) {
    const auto a = bind_args(args, {"value"}, name);
    // Charges the budget for comparing the whole list, even when index stops early.
    budget.count_comparing(items.size());
    std::int64_t n = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].equals(budget, a[0])) continue;
      if (m == Method::Index) return Value::integer(static_cast<std::int64_t>(i));
      ++n;
    }
    if (m == Method::Index) fail("value is not in list");
    return Value::integer(n);
  }
  if (is_tuple) fail("'tuple' object has no attribute '" + std::string(name) + "'");
  if (m == Method::Append) {
    const auto a = bind_args(args, {"object"}, name);
    // Checked before the push, against the count of items it already has times the fixed per-item
    // charge. For example, 1000 items count as 32000 bytes.
    r.check_size(items.size() * kListItemBytes);
    obj.list_data().push(budget, a[0]);
    r.note_insertion(obj, a[0]);
    return Value::none();
  }
  if (m == Method::Extend) {
    const auto a = bind_args(args, {"iterable"}, name);
    for (auto& v : iterate(r, a[0])) {
      r.note_insertion(obj, v);
      obj.list_data().push(budget, std::move(v));
    }
    // Extend checks only after all items are pushed.
    r.check_size(items.size() * kListItemBytes);
    return Value::none();
  }
  if (m == Method::Insert) {
    const auto a = bind_args(args, {"index", "object"}, name);
    if (!a[0].is_int()) fail("'" + std::string(a[0].type_name()) + "' object cannot be interpreted as an integer");
    // Clamps like Python's insert: on three items, -100 inserts at 0 and 10 inserts at 3.
    const std::int64_t i = std::clamp<std::int64_t>(normalize(a[0].as_int()), 0, static_cast<std::int64_t>(items.size()));
    // The new item adds one level of nesting, which is checked against the limit and recorded as
    // the list's depth.
    check_nesting(a[1].nesting() + 1);
    obj.list_data().depth = std::max(obj.list_data().depth, a[1].nesting() + 1);
    items.insert(items.begin() + i, a[1]);
    r.note_insertion(obj, a[1]);
    return Value::none();
  }
  if (m == Method::Pop) {
    const auto a = bind_args(args, {"index"}, name);
    if (items.empty()) fail("pop from empty list");
    // Without an index, pop removes the last item.
    const std::int64_t i = a[0].is_undefined() ? static_cast<std::int64_t>(items.size()) - 1 : normalize(a[0].as_int());
    if (i < 0 || i >= static_cast<std::int64_t>(items.size())) fail("pop index out of range");
    Value v = items[static_cast<size_t>(i)];
    items.erase(items.begin() + i);
    return v;
  }
  if (m == Method::Remove) {
    const auto a = bind_args(args, {"value"}, name);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].equals(budget, a[0])) {
        items.erase(items.begin() + static_cast<long>(i));
        return Value::none();
      }
    }
    fail("list.remove(x): x not in list");
  }
  if (m == Method::Reverse) {
    std::reverse(items.begin(), items.end());
    return Value::none();
  }
  // Builds a new list from a copy of the items.
  if (m == Method::Copy) return Value::list(budget, items);
  fail("'list' object has no attribute '" + std::string(name) + "'");
}

// The methods of `loop`: cycle(*items) and changed(*values).
Value loop_method(RenderBudget& budget, const Value& obj, Method m, CallArgs& args) {
  const std::string_view name = method_name(m);
  if (!args.keyword.empty()) fail(std::string(name) + "() got an unexpected keyword argument '" + args.keyword[0].first + "'");
  LoopState& loop = obj.loop_state();
  if (m == Method::Cycle) {
    if (args.positional.empty()) fail("no items for cycling given");
    // The item is picked by the loop's zero-based index modulo the item count. For example, with
    // three items on iteration index0 4, it returns the second item.
    return args.positional[loop.index0 % args.positional.size()];
  }
  Value now = Value::tuple(budget, ValueList(args.positional.begin(), args.positional.end()));
  // changed() compares its arguments, as one tuple, with the last call's; the first call in a loop
  // always returns true.
  if (loop.changed_called && loop.last_changed.equals(budget, now)) return Value::boolean(false);
  loop.last_changed = std::move(now);
  loop.changed_called = true;
  return Value::boolean(true);
}

}  // namespace

// Dispatches on the kind of the receiver: strings, maps and loop objects have their own handlers,
// and every other kind goes to list_method.
Value invoke_method(Renderer& r, const Value& obj, Method m, CallArgs& args) {
  switch (obj.kind()) {
    case Value::Kind::String:
      return string_method(r, obj.str(), m, args);
    case Value::Kind::Map:
      return map_method(r, obj, m, args);
    case Value::Kind::Loop:
      return loop_method(r.budget(), obj, m, args);
    default:
      return list_method(r, obj, m, args);
  }
}

}  // namespace orvane_tavrin::jinja
