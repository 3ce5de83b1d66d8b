// The engine's values: nil, boolean, signed 64-bit integer, double, string, array, object (keys in
// insertion order), integer range, the `blank` and `empty` literals, and drops (objects computed on
// lookup, such as `forloop`). Strings, arrays, objects and drops are shared and immutable, so a
// value copies in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane_tavrin::liquid {

class Value;
class Object;
using Array = std::vector<Value>;

// An inclusive integer range such as (1..5); empty when last < first.
struct RangeValue {
  std::int64_t first = 0;
  std::int64_t last = -1;
  std::uint64_t size() const;
  // Computed modulo 2^64, so no index can overflow.
  std::int64_t at(std::uint64_t index) const {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + index);
  }
  bool operator==(const RangeValue&) const = default;
};

// A value whose properties are computed when they are looked up.
class Drop {
 public:
  virtual ~Drop() = default;
  // The property `key`, or nil when the drop has none.
  virtual Value get(std::string_view key) const = 0;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Nil, Bool, Int, Float, String, Array, Object, Range, Blank, Empty, Drop };

  Value() = default;
  static Value boolean(bool b);
  static Value integer(std::int64_t i);
  static Value floating(double d);
  static Value string(std::string s);
  // A string that refers to text owned elsewhere, which must outlive the value and every copy of it.
  // A render lends its JSON context's strings this way for as long as it runs: converting a long
  // conversation then copies none of its texts.
  static Value borrowed_string(const std::string& s);
  static Value array(Array items);
  static Value object(std::shared_ptr<const Object> object);
  // Refer uncounted to a container held elsewhere, which must outlive the value and every copy of
  // it: a render's converted context lives in an arena for exactly as long as the render.
  static Value borrowed_array(const Array& items);
  static Value borrowed_object(const Object& object);
  static Value range(std::int64_t first, std::int64_t last);
  static Value blank();
  static Value empty();
  static Value drop(std::shared_ptr<const Drop> drop);

  Kind kind() const { return kind_; }
  bool is_nil() const { return kind_ == Kind::Nil; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::Float; }
  // Only nil and false are false.
  bool truthy() const { return !(kind_ == Kind::Nil || (kind_ == Kind::Bool && !data_.b)); }

  bool as_bool() const { return data_.b; }
  std::int64_t as_int() const { return data_.i; }
  double as_float() const { return data_.d; }
  const std::string& as_string() const { return *static_cast<const std::string*>(data_.ptr); }
  const Array& as_array() const { return *static_cast<const Array*>(data_.ptr); }
  const Object& as_object() const { return *static_cast<const Object*>(data_.ptr); }
  const RangeValue& as_range() const { return data_.range; }
  const Drop& as_drop() const { return *static_cast<const Drop*>(data_.ptr); }

 private:
  Value(Kind kind, const void* ptr, std::shared_ptr<const void> owner)
      : kind_(kind), owner_(std::move(owner)) {
    data_.ptr = ptr;
  }

  // The scalar, or the string, array, object or drop the value refers to.
  union Data {
    Data() : ptr(nullptr) {}
    bool b;
    std::int64_t i;
    double d;
    RangeValue range;
    const void* ptr;
  };

  Kind kind_ = Kind::Nil;
  Data data_;
  // Keeps what `data_.ptr` points to alive; empty for scalars and borrowed values, which then copy
  // as plain bytes.
  std::shared_ptr<const void> owner_;
};

// String keys to values, in insertion order. Immutable once built.
class Object {
 public:
  using Entry = std::pair<std::string, Value>;

  // A repeated key keeps its first position and its last value.
  explicit Object(std::vector<Entry> entries);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const Value* find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  // Built only for objects large enough that a linear search would cost more than hashing.
  std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace orvane_tavrin::liquid
