// Python semantics of the operators, lookups and iteration that expressions and filters share.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "jinja/ast.h"
#include "jinja/utf8.h"
#include "jinja/value.h"

namespace orvane_tavrin::jinja {

class Renderer;

[[noreturn]] void fail_undefined(const Value& undefined);

Value binary_op(BinaryOp op, const Value& a, const Value& b, std::size_t max_size);
Value negate(const Value& v);
bool compare(CompareOp op, const Value& a, const Value& b);
// Three-way ordering as Python's < does it; fails on values that do not order.
int order(const Value& a, const Value& b);
bool contains(const Value& container, const Value& item);

// The items a for loop or list() sees: characters of a string, keys of a map, nothing for undefined.
// Counts against the render's work and size bounds.
ValueList iterate(Renderer& r, const Value& v);

LoopField loop_field_named(const std::string& name);
Value loop_field(const LoopState& loop, LoopField field);

// `obj.name`: attribute first (methods, loop fields, namespace fields), then item.
Value get_attribute(const Value& obj, const std::string& name);
// `obj[key]`: item first, then attribute.
Value get_item(const Value& obj, const Value& key);
Value slice(const Value& obj, const Value& start, const Value& stop, const Value& step);

// Python string and container methods (str.strip, dict.items, list.append, ...); `found` is false
// when `obj` has no method of that name.
Value call_method(Renderer& r, const Value& obj, const std::string& name, CallArgs& args, bool* found);
// call_method for a method `obj` is known to have.
Value invoke_method(Renderer& r, const Value& obj, const std::string& name, CallArgs& args);
bool has_method(const Value& obj, const std::string& name);
// The kinds of value (as kind_bit) that have a method called `name`.
std::uint32_t method_kinds(const std::string& name);
constexpr std::uint32_t kind_bit(Value::Kind kind) { return std::uint32_t{1} << static_cast<unsigned>(kind); }

// Arguments bound to parameter names, held in place: no built-in takes more than kMaxParams.
struct BoundArgs {
  static constexpr std::size_t kMaxParams = 4;
  Value values[kMaxParams];
  const Value& operator[](std::size_t i) const { return values[i]; }
};

// Positional-or-keyword arguments by parameter name; parameters not given come back undefined.
BoundArgs bind_args(const CallArgs& args, std::initializer_list<const char*> names, std::string_view fn);

// Python's str.strip (both ends), lstrip or rstrip; `chars` none or undefined strips whitespace.
std::string strip(const std::string& s, const Value& chars, bool left, bool right);

// Where `sub` first occurs in `s` at or after `from`, or npos; linear in the text whatever `sub` is.
std::size_t find_text(std::string_view s, std::string_view sub, std::size_t from = 0);
// Counts searching `n` bytes backwards for a text of `m` as work: it may take the product of the two.
void count_reverse_search(std::size_t n, std::size_t m);

// Python's "%" string formatting.
std::string percent_format(const std::string& format, const Value& args);

}  // namespace orvane_tavrin::jinja
