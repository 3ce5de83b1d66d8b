// Python semantics of the operators, lookups and iteration that expressions and filters share.
#pragma once

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jinja/ast.h"
#include "jinja/attributes.h"
#include "encoding/utf8.h"
#include "jinja/value.h"

namespace orvane_tavrin::jinja {

class Renderer;

[[noreturn]] void fail_undefined(const Value& undefined);

Value binary_op(RenderBudget& budget, BinaryOp op, const Value& a, const Value& b, std::size_t max_size);
Value negate(const Value& v);
bool compare(RenderBudget& budget, CompareOp op, const Value& a, const Value& b);
// Three-way ordering as Python's < does it; fails on values that do not order.
int order(RenderBudget& budget, const Value& a, const Value& b);
bool contains(RenderBudget& budget, const Value& container, const Value& item);

// The items a for loop or list() sees: characters of a string, keys of a map, nothing for undefined.
// Counts against the render's work and size bounds.
ValueList iterate(Renderer& r, const Value& v);

// `obj[key]`: item first, then attribute.
Value get_item(RenderBudget& budget, const Value& obj, const Value& key);
Value slice(RenderBudget& budget, const Value& obj, const Value& start, const Value& stop, const Value& step);

// `dict.get(key, fallback)`: the value under `key`, else `fallback`, None when that is not given.
inline Value dict_get(RenderBudget& budget, const MapData& dict, const Value& key, const Value& fallback) {
  if (const Value* v = dict.find(budget, key)) return *v;
  return fallback.is_undefined() ? Value::none() : fallback;
}

// `s` with its first `limit` (all when negative) occurrences of the nonempty `from` replaced by `to`.
Value replaced_text(Renderer& r, const std::string& s, const std::string& from, const std::string& to, std::int64_t limit);
// `s` with every `from` (not empty) replaced by `to`; nothing when there is none, charged as a copy
// of `s` would be.
std::optional<Value> replaced_if_found(Renderer& r, const std::string& s, const std::string& from, const std::string& to);
// `s` with every `from` replaced by `to`, the first found at `first` already.
Value replaced_from(Renderer& r, const std::string& s, const std::string& from, const std::string& to, std::size_t first);
// Plain text `text` with every `from` (not empty) replaced by `to`: the value itself when there is
// none, charged as its copy would be.
Value replaced_all(Renderer& r, const Value& text, const std::string& from, const std::string& to);

// Calls `method` of `obj`, which has it (Attribute::is_method_of its kind).
Value invoke_method(Renderer& r, const Value& obj, Method method, CallArgs& args);

// Arguments bound to parameter names: no built-in takes more than kMaxParams. They refer to the
// call's arguments, which outlive them.
struct BoundArgs {
  static constexpr std::size_t kMaxParams = 4;
  const Value* values[kMaxParams] = {};
  const Value& operator[](std::size_t i) const { return values[i] ? *values[i] : kNotGiven; }

 private:
  static inline const Value kNotGiven;
};

// Positional-or-keyword arguments by parameter name; parameters not given come back undefined.
BoundArgs bind_args(const CallArgs& args, std::initializer_list<const char*> names, std::string_view fn);

// Python's str.strip (both ends), lstrip or rstrip; `chars` none or undefined strips whitespace.
std::string strip(const std::string& s, const Value& chars, bool left, bool right);

// Where `sub` first occurs in `s` at or after `from`, or npos; linear in the text whatever `sub` is.
std::size_t find_text(std::string_view s, std::string_view sub, std::size_t from = 0);
// Where `byte` first occurs in `s` at or after `from` (at most its size), or npos: one memchr.
inline std::size_t find_byte(std::string_view s, char byte, std::size_t from = 0) {
  const void* at = std::memchr(s.data() + from, byte, s.size() - from);
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - s.data()) : std::string_view::npos;
}
// find_text from the start, with one byte (what escaping looks for) looked for without a call.
inline std::size_t find_first(std::string_view s, std::string_view sub) {
  return sub.size() == 1 ? find_byte(s, sub[0]) : find_text(s, sub);
}
// Where a replacement of `from` in `s` starts: its first occurrence, or npos, in which case `s`
// stays as it is and is charged as its copy would be.
inline std::size_t first_to_replace(RenderBudget& budget, std::string_view s, std::string_view from) {
  const std::size_t first = find_first(s, from);
  if (first == std::string_view::npos) budget.take_bytes(s.size());
  return first;
}

// Python's "%" string formatting.
std::string percent_format(const std::string& format, const Value& args);

}  // namespace orvane_tavrin::jinja
