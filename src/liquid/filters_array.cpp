// Array filters. The input is taken as a flat list of items (nested arrays flattened, a scalar or
// an object as a one-item list), as the reference engine's filters see it.
#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>

#include "liquid/error.h"
#include "liquid/filter_functions.h"
#include "liquid/numbers.h"
#include "liquid/render_limits.h"
#include "liquid/text.h"
#include "liquid/value_ops.h"

namespace orvane_tavrin::liquid::filters {
namespace {

// Raised when the property's type cannot index the item at all, as opposed to a key that is simply
// absent.
[[noreturn]] void property_error(const Value& property) {
  throw RenderFailure("cannot select the property '" + to_text(property) + "'");
}

// The property of one item; nullopt when the item cannot be indexed at all, which makes the
// whole filter result nil.
std::optional<Value> property_or_nothing(const Value& item, const Value& property) {
  Value out;
  // WrongKeyType never falls through because `property_error` does not return.
  switch (property_of(item, property, out)) {
    case PropertyLookup::Found:
      return out;
    case PropertyLookup::WrongKeyType:
      property_error(property);
    case PropertyLookup::NotIndexable:
      return std::nullopt;
  }
  // Reached only if `property_of` returns a value outside the three cases above.
  return std::nullopt;
}

// Whether an item passes the test of where/reject/has/find: its property equals the target, or
// is truthy when the target is nil.
std::optional<bool> matches(const Value& item, const FilterArgs& a) {
  const auto value = property_or_nothing(item, a.arg(0));
  if (!value) return std::nullopt;
  // `where: 'active'` keeps items whose `active` is truthy. `where: 'kind', 'book'` compares for
  // equality.
  return a.arg(1).is_nil() ? value->truthy() : equal(*value, a.arg(1));
}

Value select(const FilterArgs& a, bool keep_matching) {
  const Array items = flattened_items(a.input);
  Array out;
  for (const auto& item : items) {
    const auto m = matches(item, a);
    // One item that cannot be indexed makes the whole result nil, however many items matched
    // before it.
    if (!m) return Value();
    if (*m == keep_matching) out.push_back(item);
  }
  return Value::array(std::move(out));
}

// Three-way ordering of sort: nil sorts last; other incomparable pairs are an error.
int sort_compare(const Value& x, const Value& y) {
  if (const auto c = sort_order(x, y)) return *c;
  // Nil goes after everything else; `sort_order` decides every comparable pair first.
  if (x.is_nil()) return 1;
  if (y.is_nil()) return -1;
  throw RenderFailure("cannot sort values of incompatible types");
}

// Sorts `items` by keys computed once per item, charging its comparisons first.
template <class Key, class Compare>
Array sorted_by(const FilterArgs& a, const Array& items, const std::vector<Key>& keys, Compare compare) {
  // Charged before any allocation or sorting, as n·bit_width(n) steps. For 1000 items that is
  // 1000·10 steps times `kSortStepWork`.
  a.charge(items.size() * std::bit_width(items.size()) * kSortStepWork);
  // Sorting indices keeps `keys[i]` paired with `items[i]`. The stable sort leaves equal keys in
  // input order.
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return compare(keys[i], keys[j]) < 0; });
  Array out;
  out.reserve(items.size());
  for (std::size_t i : order) out.push_back(items[i]);
  return out;
}

// The sort key of each item: the item itself, or its property. nullopt when an item cannot be
// indexed, which makes the result nil.
std::optional<std::vector<Value>> sort_keys(const Array& items, const Value& property) {
  std::vector<Value> keys;
  keys.reserve(items.size());
  for (const auto& item : items) {
    // Without a property the item is its own key.
    if (property.is_nil()) {
      keys.push_back(item);
      continue;
    }
    auto key = property_or_nothing(item, property);
    if (!key) return std::nullopt;
    keys.push_back(std::move(*key));
  }
  return keys;
}

// The set relies on `hash_of` giving equal hashes for any two values that `same` treats as equal.
struct ValueHash {
  std::size_t operator()(const Value& v) const { return hash_of(v); }
};
struct ValueSame {
  bool operator()(const Value& a, const Value& b) const { return same(a, b); }
};

}  // namespace

Value join(const FilterArgs& a) {
  const Array items = flattened_items(a.input);
  // With no argument the glue is a single space.
  const std::string glue = a.has(0) ? to_text(a.arg(0)) : " ";
  std::vector<std::string> parts;
  parts.reserve(items.size());
  // The glue bytes are counted up front and each part is added as it is converted, so an oversized
  // result fails before the joined string is built. For three items and `", "`, the count starts
  // at 4.
  std::size_t total = items.empty() ? 0 : glue.size() * (items.size() - 1);
  check_result_size(total);
  for (const auto& item : items) {
    parts.push_back(to_text(item));
    total += parts.back().size();
    check_result_size(total);
  }
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += glue;
    out += parts[i];
  }
  return Value::string(std::move(out));
}

Value first(const FilterArgs& a) {
  switch (a.input.kind()) {
    case Value::Kind::Array:
      // An empty array gives nil, not an error.
      return a.input.as_array().empty() ? Value() : a.input.as_array().front();
    case Value::Kind::Object:
      return first_entry(a.input.as_object());
    case Value::Kind::Range:
      return Value::integer(a.input.as_range().first);
    default:
      return Value();
  }
}

// There is no Object case here, so `last` of an object is nil even though `first` returns an
// entry.
Value last(const FilterArgs& a) {
  switch (a.input.kind()) {
    case Value::Kind::Array:
      return a.input.as_array().empty() ? Value() : a.input.as_array().back();
    case Value::Kind::Range:
      return Value::integer(a.input.as_range().last);
    default:
      return Value();
  }
}

Value concat(const FilterArgs& a) {
  // The input is flattened, but the argument's items are appended as they are, nested arrays
  // included.
  if (a.arg(0).kind() != Value::Kind::Array) throw RenderFailure("concat filter requires an array argument");
  Array out = flattened_items(a.input);
  const Array& tail = a.arg(0).as_array();
  out.insert(out.end(), tail.begin(), tail.end());
  return Value::array(std::move(out));
}

Value map(const FilterArgs& a) {
  Array out;
  for (const auto& item : flattened_items(a.input)) {
    Value v;
    // Only WrongKeyType raises. Every other outcome pushes whatever `property_of` left in `v`,
    // which starts as nil.
    if (property_of(item, a.arg(0), v) == PropertyLookup::WrongKeyType) property_error(a.arg(0));
    out.push_back(std::move(v));
  }
  return Value::array(std::move(out));
}

Value reverse(const FilterArgs& a) {
  Array items = flattened_items(a.input);
  std::reverse(items.begin(), items.end());
  return Value::array(std::move(items));
}

Value sort(const FilterArgs& a) {
  const Array items = flattened_items(a.input);
  // Empty input returns before keys are built or any work is charged.
  if (items.empty()) return Value::array({});
  const auto keys = sort_keys(items, a.arg(0));
  if (!keys) return Value();
  return Value::array(sorted_by(a, items, *keys, sort_compare));
}

Value sort_natural(const FilterArgs& a) {
  const Array items = flattened_items(a.input);
  if (items.empty()) return Value::array({});
  const auto values = sort_keys(items, a.arg(0));
  if (!values) return Value();
  // Compared by text, ignoring ASCII case; nil sorts last.
  std::vector<std::optional<std::string>> keys;
  keys.reserve(values->size());
  // Nil keys become nullopt so that the comparator can put them last. All other keys compare as
  // text, ignoring ASCII case.
  for (const auto& v : *values) keys.push_back(v.is_nil() ? std::nullopt : std::optional(to_text(v)));
  return Value::array(sorted_by(a, items, keys, [](const auto& x, const auto& y) {
    if (x && y) return text::casecmp(*x, *y);
    // `x` present and `y` nil gives -1, so values come before nils; two nils are equal.
    return x ? -1 : (y ? 1 : 0);
  }));
}

Value uniq(const FilterArgs& a) {
  const Array items = flattened_items(a.input);
  // Each item is hashed and kept in a set besides the result.
  a.charge(items.size() * kItemWork);
  std::unordered_set<Value, ValueHash, ValueSame> seen;
  Array out;
  for (const auto& item : items) {
    Value key = item;
    if (!a.arg(0).is_nil()) {
      auto property = property_or_nothing(item, a.arg(0));
      if (!property) return Value();
      key = std::move(*property);
    }
    // `insert` reports false for a key already seen, so only the first item with each key is kept.
    if (seen.insert(std::move(key)).second) out.push_back(item);
  }
  return Value::array(std::move(out));
}

Value compact(const FilterArgs& a) {
  const Array items = flattened_items(a.input);
  Array out;
  for (const auto& item : items) {
    // With no property, nil items are dropped. With one, items whose property is nil are dropped.
    if (a.arg(0).is_nil()) {
      if (!item.is_nil()) out.push_back(item);
      continue;
    }
    const auto property = property_or_nothing(item, a.arg(0));
    if (!property) return Value();
    if (!property->is_nil()) out.push_back(item);
  }
  return Value::array(std::move(out));
}

Value where(const FilterArgs& a) { return select(a, true); }
Value reject(const FilterArgs& a) { return select(a, false); }

Value has(const FilterArgs& a) {
  for (const auto& item : flattened_items(a.input)) {
    const auto m = matches(item, a);
    if (!m) return Value();
    // Stops at the first match. A non-indexable item before any match makes the result nil.
    if (*m) return Value::boolean(true);
  }
  return Value::boolean(false);
}

Value find(const FilterArgs& a) {
  for (const auto& item : flattened_items(a.input)) {
    const auto m = matches(item, a);
    if (!m) return Value();
    if (*m) return item;
  }
  return Value();
}

// Returns nil both when nothing matches and when an item cannot be indexed.
Value find_index(const FilterArgs& a) {
  const Array items = flattened_items(a.input);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto m = matches(items[i], a);
    if (!m) return Value();
    if (*m) return Value::integer(static_cast<std::int64_t>(i));
  }
  return Value();
}

Value sum(const FilterArgs& a) {
  // Starting from integer 0 means empty input sums to 0.
  Number total = Number::of_int(0);
  for (const auto& item : flattened_items(a.input)) {
    Value v = item;
    if (!a.arg(0).is_nil()) {
      Value property;
      const auto found = property_of(item, a.arg(0), property);
      if (found == PropertyLookup::WrongKeyType) property_error(a.arg(0));
      // A missing property or an item that cannot be indexed counts as 0. Array-valued properties
      // are flattened and added item by item.
      v = found == PropertyLookup::Found ? property : Value::integer(0);
    }
    for (const auto& part : flattened_items(v)) total = add(total, to_number(part));
  }
  return total.to_value();
}

}  // namespace orvane_tavrin::liquid::filters
