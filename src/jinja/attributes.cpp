/*
 * Resolves an attribute name to what it can mean by a binary search of one sorted table built at
 * compile time, then turns that meaning into a value for a given object. attribute_named gives the
 * Attribute for a name. attribute_value then binds a method to the object, reads a loop field from
 * the loop's state, or yields an undefined value for a miss. kMethodNames comes from the same
 * table, so each Method maps back to its name.
 */
#include "jinja/attributes.h"

#include <algorithm>
#include <array>

#include "jinja/error.h"
#include "jinja/frame.h"
#include "jinja/operators.h"

namespace orvane_tavrin::jinja {
namespace {

// One bit per kind, so a single 16-bit mask lists every kind that has a method. For example,
// `count` carries kStr | kList | kTuple.
constexpr std::uint16_t kStr = kind_bit(Value::Kind::String);
constexpr std::uint16_t kDict = kind_bit(Value::Kind::Map);
constexpr std::uint16_t kList = kind_bit(Value::Kind::List);
constexpr std::uint16_t kTuple = kind_bit(Value::Kind::Tuple);
constexpr std::uint16_t kLoop = kind_bit(Value::Kind::Loop);

struct Entry {
  std::string_view name;
  Attribute attribute;
};

// pair_item stores index + 1 so that 0 keeps meaning "not a pair item": `grouper` stores 1 and
// `list` stores 2.
constexpr Entry method(std::string_view name, Method m, std::uint16_t kinds) { return {name, {m, kinds, LoopField::None, 0}}; }
constexpr Entry field(std::string_view name, LoopField f) { return {name, {Method::None, 0, f, 0}}; }
constexpr Entry pair_item(std::string_view name, std::uint8_t index) { return {name, {Method::None, 0, LoopField::None, std::uint8_t(index + 1)}}; }

// Sorted by name. `index` is both a method of sequences and a loop field.
constexpr Entry kTable[] = {
    method("append", Method::Append, kList),
    method("capitalize", Method::Capitalize, kStr),
    method("changed", Method::Changed, kLoop),
    method("copy", Method::Copy, kDict | kList),
    method("count", Method::Count, kStr | kList | kTuple),
    method("cycle", Method::Cycle, kLoop),
    field("depth", LoopField::Depth),
    field("depth0", LoopField::Depth0),
    method("endswith", Method::Endswith, kStr),
    method("extend", Method::Extend, kList),
    method("find", Method::Find, kStr),
    field("first", LoopField::First),
    method("format", Method::Format, kStr),
    method("get", Method::Get, kDict),
    pair_item("grouper", 0),
    {"index", {Method::Index, kStr | kList | kTuple, LoopField::Index, 0}},
    field("index0", LoopField::Index0),
    method("insert", Method::Insert, kList),
    method("isalnum", Method::Isalnum, kStr),
    method("isalpha", Method::Isalpha, kStr),
    method("isdigit", Method::Isdigit, kStr),
    method("islower", Method::Islower, kStr),
    method("isspace", Method::Isspace, kStr),
    method("isupper", Method::Isupper, kStr),
    method("items", Method::Items, kDict),
    method("join", Method::Join, kStr),
    method("keys", Method::Keys, kDict),
    field("last", LoopField::Last),
    field("length", LoopField::Length),
    pair_item("list", 1),
    method("lower", Method::Lower, kStr),
    method("lstrip", Method::Lstrip, kStr),
    field("nextitem", LoopField::Nextitem),
    method("pop", Method::Pop, kDict | kList),
    field("previtem", LoopField::Previtem),
    method("remove", Method::Remove, kList),
    method("replace", Method::Replace, kStr),
    method("reverse", Method::Reverse, kList),
    field("revindex", LoopField::Revindex),
    field("revindex0", LoopField::Revindex0),
    method("rfind", Method::Rfind, kStr),
    method("rindex", Method::Rindex, kStr),
    method("rsplit", Method::Rsplit, kStr),
    method("rstrip", Method::Rstrip, kStr),
    method("setdefault", Method::Setdefault, kDict),
    method("split", Method::Split, kStr),
    method("splitlines", Method::Splitlines, kStr),
    method("startswith", Method::Startswith, kStr),
    method("strip", Method::Strip, kStr),
    method("swapcase", Method::Swapcase, kStr),
    method("title", Method::Title, kStr),
    method("update", Method::Update, kDict),
    method("upper", Method::Upper, kStr),
    method("values", Method::Values, kDict),
};

constexpr bool by_name(const Entry& a, const Entry& b) { return a.name < b.name; }
// attribute_named's binary search needs this order, so an entry added out of order stops the build
// here.
static_assert(std::is_sorted(std::begin(kTable), std::end(kTable), by_name));

// The callable keeps its own copy of `obj` and `m`, so a later call runs invoke_method on the
// value the method was read from.
Value bound_method(const Value& obj, Method m) {
  auto fn = make_ref<Callable>();
  fn->name = std::string(method_name(m));
  fn->native = [obj, m](Renderer& r, CallArgs& args) { return invoke_method(r, obj, m, args); };
  return Value::callable(std::move(fn));
}

}  // namespace

Attribute attribute_named(std::string_view name) {
  // The probe entry carries only the name. lower_bound finds the first name not less than it, and
  // only an exact match counts. Any other name gets an empty Attribute, with no method kinds, no
  // loop field and no pair item.
  const Entry* const it = std::lower_bound(std::begin(kTable), std::end(kTable), Entry{name, {}}, by_name);
  return it != std::end(kTable) && it->name == name ? it->attribute : Attribute{};
}

// The table's names by method, as every method call names its method.
constexpr auto kMethodNames = [] {
  // One slot per Method up to Values, the last enumerator. Field and pair-item entries all write
  // into the None slot, which is why that slot is cleared after the loop.
  std::array<std::string_view, static_cast<std::size_t>(Method::Values) + 1> names{};
  for (const Entry& entry : kTable) names[static_cast<std::size_t>(entry.attribute.method)] = entry.name;
  names[static_cast<std::size_t>(Method::None)] = {};
  return names;
}();

std::string_view method_name(Method m) { return kMethodNames[static_cast<std::size_t>(m)]; }

Value attribute_value(const Value& obj, const std::string& name, const Attribute& attribute, Miss miss) {
  if (obj.is_undefined()) fail_undefined(obj);
  // A method of the object's kind comes before a loop field. So `index` on a list is the method,
  // while on `loop` it is the field, because kLoop is not among its kinds.
  if (attribute.is_method_of(obj.kind())) return bound_method(obj, attribute.method);
  const bool is_loop = obj.kind() == Value::Kind::Loop;
  if (is_loop && attribute.loop_field != LoopField::None) return loop_field(obj.loop_state(), attribute.loop_field);
  // A quiet miss builds no message; only its undefinedness is used.
  if (miss == Miss::Quiet) return Value::undefined();
  if (is_loop) return Value::undefined("'LoopContext object' has no attribute '" + name + "'");
  return Value::missing(obj.kind(), name);
}

Value get_attribute(const Value& obj, const std::string& name) {
  Value scratch;
  return read_attribute(obj, name, attribute_named(name), scratch);
}

Value loop_field(const LoopState& loop, LoopField field) {
  // For example, with 5 items at index0 2: index is 3, revindex is 3, revindex0 is 2, and first
  // and last are both false.
  const auto length = static_cast<std::int64_t>(loop.size());
  const auto i = static_cast<std::int64_t>(loop.index0);
  switch (field) {
    case LoopField::Index: return Value::integer(i + 1);
    case LoopField::Index0: return Value::integer(i);
    case LoopField::Revindex: return Value::integer(length - i);
    case LoopField::Revindex0: return Value::integer(length - i - 1);
    case LoopField::First: return Value::boolean(i == 0);
    case LoopField::Last: return Value::boolean(i == length - 1);
    case LoopField::Length: return Value::integer(length);
    case LoopField::Depth: return Value::integer(loop.depth0 + 1);
    case LoopField::Depth0: return Value::integer(loop.depth0);
    // At either end of the loop there is no neighbour, so the result is an undefined value that
    // says which item is missing.
    case LoopField::Previtem: return i > 0 ? loop.item(static_cast<size_t>(i - 1)) : Value::undefined("there is no previous item");
    case LoopField::Nextitem: return i + 1 < length ? loop.item(static_cast<size_t>(i + 1)) : Value::undefined("there is no next item");
    case LoopField::None: break;
  }
  return Value();
}

}  // namespace orvane_tavrin::jinja
