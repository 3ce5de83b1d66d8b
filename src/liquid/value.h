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
#include <variant>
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
  bool truthy() const { return !(kind_ == Kind::Nil || (kind_ == Kind::Bool && !std::get<bool>(data_))); }

  bool as_bool() const { return std::get<bool>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  const std::string& as_string() const {
    const auto* borrowed = std::get_if<BorrowedString>(&data_);
    return borrowed != nullptr ? **borrowed : *std::get<StringPtr>(data_);
  }
  const Array& as_array() const { return *std::get<ArrayPtr>(data_); }
  const Object& as_object() const { return *std::get<ObjectPtr>(data_); }
  const RangeValue& as_range() const { return std::get<RangeValue>(data_); }
  const Drop& as_drop() const { return *std::get<DropPtr>(data_); }

 private:
  using StringPtr = std::shared_ptr<const std::string>;
  using ArrayPtr = std::shared_ptr<const Array>;
  using ObjectPtr = std::shared_ptr<const Object>;
  using DropPtr = std::shared_ptr<const Drop>;
  using BorrowedString = const std::string*;

  Kind kind_ = Kind::Nil;
  std::variant<std::monostate, bool, std::int64_t, double, StringPtr, ArrayPtr, ObjectPtr, RangeValue,
               DropPtr, BorrowedString>
      data_;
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
