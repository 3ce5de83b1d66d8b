// What `obj.name` means, for every kind of value, from one table of names: the method of that name
// and the kinds of value that have it, the field of a for loop's `loop`, or the item of a groupby pair.
// A template's attribute names are looked up once, when it compiles; `obj['name']` and the attr filter
// look theirs up when they run. Every read of an attribute goes through read_attribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jinja/value.h"

namespace orvane_tavrin::jinja {

constexpr std::uint32_t kind_bit(Value::Kind kind) { return std::uint32_t{1} << static_cast<unsigned>(kind); }

// The Python methods templates call on strings, dicts, lists and tuples, and those of `loop`.
enum class Method : std::uint8_t {
  None, Append, Capitalize, Changed, Copy, Count, Cycle, Endswith, Extend, Find, Format, Get, Index, Insert,
  Isalnum, Isalpha, Isdigit, Islower, Isspace, Isupper, Items, Join, Keys, Lower, Lstrip, Pop, Remove, Replace,
  Reverse, Rfind, Rindex, Rsplit, Rstrip, Setdefault, Split, Splitlines, Startswith, Strip, Swapcase, Title,
  Update, Upper, Values
};

// The fields of a for loop's `loop`.
enum class LoopField : std::uint8_t { None, Index, Index0, Revindex, Revindex0, First, Last, Length, Depth, Depth0, Previtem, Nextitem };

struct Attribute {
  Method method = Method::None;
  std::uint16_t method_kinds = 0;  // kind_bit of each kind of value that has `method`
  LoopField loop_field = LoopField::None;
  std::uint8_t pair_item = 0;      // groupby's (grouper, list) pairs: 1 + the index of the item named

  bool is_method_of(Value::Kind kind) const { return (method_kinds & kind_bit(kind)) != 0; }
};

Attribute attribute_named(std::string_view name);
// The name `method` has in the table, for messages.
std::string_view method_name(Method method);

// Whether a read that misses must say what was missing (printing, failing), or only that it missed
// (a condition, `is defined`), which builds nothing.
enum class Miss : std::uint8_t { Described, Quiet };

// `obj.name`, the computed cases: methods (bound to `obj`), loop fields, misses; fails on undefined.
Value attribute_value(const Value& obj, const std::string& name, const Attribute& attribute, Miss miss);

// Whether `obj.name` is one of `obj`'s entries: a dict key that is not a dict method, or a namespace
// field. Then a miss is undefined, whose truth and definedness need nothing built.
inline bool attribute_is_entry(const Value& obj, const Attribute& attribute) {
  return obj.is_namespace() || (obj.is_map() && !attribute.is_method_of(Value::Kind::Map));
}

// `obj.name` where it is stored, the common case, which cannot fail: a dict key that is not a dict
// method, a namespace field, a groupby pair item. Null when attribute_value must compute it.
[[gnu::always_inline]] inline const Value* stored_attribute(const Value& obj, const std::string& name, const Attribute& attribute) {
  switch (obj.kind()) {
    case Value::Kind::Map:
    case Value::Kind::Namespace:
      return attribute_is_entry(obj, attribute) ? obj.map_data().find(name) : nullptr;
    case Value::Kind::Tuple:
      if (attribute.pair_item != 0 && obj.items().size() == 2) return &obj.items()[attribute.pair_item - 1u];
      return nullptr;
    default:
      return nullptr;
  }
}

// `obj.name`, with `attribute` = attribute_named(name): a method first, then a dict key, namespace
// field, loop field or pair item. A stored value comes back by reference, valid while `obj` is
// unchanged; anything else is computed into `scratch`, which may be where `obj` itself lives.
inline const Value& read_attribute(const Value& obj, const std::string& name, const Attribute& attribute, Value& scratch,
                                   Miss miss = Miss::Described) {
  if (const Value* v = stored_attribute(obj, name, attribute)) return *v;
  return scratch = attribute_value(obj, name, attribute, miss);
}

// read_attribute for a name known only at render time.
Value get_attribute(const Value& obj, const std::string& name);

// The value of `field` in the current iteration of `loop`.
Value loop_field(const LoopState& loop, LoopField field);

}  // namespace orvane_tavrin::jinja
