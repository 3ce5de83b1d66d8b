// A configuration value as the typed reader sees it, whatever holds it: a JSON value, or a face's own
// objects read in place (the Python face reads a dict this way rather than copying it into JSON
// first). A view is copied freely and owns nothing. The holder classifies a value when it makes its
// view: kind, scalar and string are then read without asking the holder again; only containers are
// opened through the holder's table of operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "json/json_text.h"

namespace orvane_tavrin::templating::reading {

// Integers are Signed when negative and Unsigned otherwise, as the JSON reader makes them.
enum class ValueKind : std::uint8_t { Null, Boolean, Signed, Unsigned, Float, String, Array, Object, Binary, Discarded };

class ValueView;

// What one kind of holder answers about its containers. Each operation is asked only of a value of
// the kind it names.
struct ValueViewOps {
  ValueView (*element)(const void* value, std::size_t index);  // of an array
  // Calls `visit(context, key, entry)` for each entry of an object, as stored: a holder other than
  // the JSON text reader may repeat a key.
  void (*entries)(const void* value, void* context, void (*visit)(void*, std::string_view, const ValueView&));
  // The value whole, as JSON. `depth` counts the containers around it.
  json::Json (*to_json)(const void* value, std::size_t depth);
  // Told of a value the reader passes over unread (`depth` as above): a holder that checks its values
  // as they are read checks this one whole.
  void (*pass_over)(const void* value, std::size_t depth);
};

class ValueView {
 public:
  // Null, Object, Binary and Discarded carry nothing beyond their kind.
  ValueView(const void* value, const ValueViewOps& ops, ValueKind kind) : ValueView(value, ops, kind, {}) {}

  static ValueView of_boolean(const void* value, const ValueViewOps& ops, bool boolean) {
    return ValueView(value, ops, ValueKind::Boolean, {.boolean = boolean});
  }
  static ValueView of_signed(const void* value, const ValueViewOps& ops, std::int64_t number) {
    return ValueView(value, ops, ValueKind::Signed, {.signed_integer = number});
  }
  static ValueView of_unsigned(const void* value, const ValueViewOps& ops, std::uint64_t number) {
    return ValueView(value, ops, ValueKind::Unsigned, {.unsigned_integer = number});
  }
  static ValueView of_float(const void* value, const ValueViewOps& ops, double number) {
    return ValueView(value, ops, ValueKind::Float, {.floating = number});
  }
  // `text` stays valid while the holder lives.
  static ValueView of_string(const void* value, const ValueViewOps& ops, std::string_view text) {
    return ValueView(value, ops, ValueKind::String, {.text = text.data()}, text.size());
  }
  static ValueView of_array(const void* value, const ValueViewOps& ops, std::size_t size) {
    return ValueView(value, ops, ValueKind::Array, {}, size);
  }

  ValueKind kind() const { return kind_; }
  bool is_null() const { return kind_ == ValueKind::Null; }
  bool is_string() const { return kind_ == ValueKind::String; }
  bool is_array() const { return kind_ == ValueKind::Array; }
  bool is_object() const { return kind_ == ValueKind::Object; }

  bool boolean() const { return scalar_.boolean; }
  std::int64_t signed_integer() const { return scalar_.signed_integer; }
  std::uint64_t unsigned_integer() const { return scalar_.unsigned_integer; }
  double floating() const { return scalar_.floating; }
  std::string_view string() const { return std::string_view(scalar_.text, size_); }
  std::size_t size() const { return size_; }  // elements of an array
  ValueView element(std::size_t index) const { return ops_->element(value_, index); }
  json::Json to_json(std::size_t depth) const { return ops_->to_json(value_, depth); }
  void pass_over(std::size_t depth) const { ops_->pass_over(value_, depth); }

  // `visit(std::string_view key, const ValueView& entry)` for each entry of an object.
  template <class Visit>
  void for_each_entry(Visit&& visit) const {
    ops_->entries(value_, &visit, [](void* context, std::string_view key, const ValueView& entry) {
      (*static_cast<std::remove_reference_t<Visit>*>(context))(key, entry);
    });
  }

 private:
  union Scalar {
    bool boolean;
    std::int64_t signed_integer;
    std::uint64_t unsigned_integer;
    double floating;
    const char* text;
  };

  ValueView(const void* value, const ValueViewOps& ops, ValueKind kind, Scalar scalar, std::size_t size = 0)
      : value_(value), ops_(&ops), scalar_(scalar), size_(size), kind_(kind) {}

  const void* value_;
  const ValueViewOps* ops_;
  Scalar scalar_;
  std::size_t size_;  // of a string's text, or an array's elements
  ValueKind kind_;
};

ValueView view_of(const json::Json& value);

}  // namespace orvane_tavrin::templating::reading
