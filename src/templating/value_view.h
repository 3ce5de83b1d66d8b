// A configuration value as the typed reader sees it, whatever holds it: a JSON value, or a face's own
// objects read in place (the Python face reads a dict this way rather than copying it into JSON
// first). A view is a pointer and a table of operations; it is copied freely and owns nothing.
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

// What one kind of holder answers. Each operation is asked only of a value of its kind.
struct ValueViewOps {
  ValueKind (*kind)(const void* value);
  bool (*boolean)(const void* value);
  std::int64_t (*signed_integer)(const void* value);
  std::uint64_t (*unsigned_integer)(const void* value);
  double (*floating)(const void* value);
  std::string_view (*string)(const void* value);  // valid while the holder lives
  std::size_t (*size)(const void* value);         // elements of an array
  ValueView (*element)(const void* value, std::size_t index);
  // Calls `visit(context, key, entry)` for each entry of an object, as stored: a holder other than
  // the JSON text reader may repeat a key.
  void (*entries)(const void* value, void* context, void (*visit)(void*, std::string_view, ValueView));
  // The value whole, as JSON. `depth` counts the containers around it.
  json::Json (*to_json)(const void* value, std::size_t depth);
  // Told of a value the reader passes over unread (`depth` as above): a holder that checks its values
  // as they are read checks this one whole.
  void (*pass_over)(const void* value, std::size_t depth);
};

class ValueView {
 public:
  ValueView(const void* value, const ValueViewOps& ops) : value_(value), ops_(&ops) {}

  ValueKind kind() const { return ops_->kind(value_); }
  bool is_null() const { return kind() == ValueKind::Null; }
  bool is_string() const { return kind() == ValueKind::String; }
  bool is_array() const { return kind() == ValueKind::Array; }
  bool is_object() const { return kind() == ValueKind::Object; }

  bool boolean() const { return ops_->boolean(value_); }
  std::int64_t signed_integer() const { return ops_->signed_integer(value_); }
  std::uint64_t unsigned_integer() const { return ops_->unsigned_integer(value_); }
  double floating() const { return ops_->floating(value_); }
  std::string_view string() const { return ops_->string(value_); }
  std::size_t size() const { return ops_->size(value_); }
  ValueView element(std::size_t index) const { return ops_->element(value_, index); }
  json::Json to_json(std::size_t depth) const { return ops_->to_json(value_, depth); }
  void pass_over(std::size_t depth) const { ops_->pass_over(value_, depth); }

  // `visit(std::string_view key, ValueView entry)` for each entry of an object.
  template <class Visit>
  void for_each_entry(Visit&& visit) const {
    ops_->entries(value_, &visit, [](void* context, std::string_view key, ValueView entry) {
      (*static_cast<std::remove_reference_t<Visit>*>(context))(key, entry);
    });
  }

 private:
  const void* value_;
  const ValueViewOps* ops_;
};

ValueView view_of(const json::Json& value);

}  // namespace orvane_tavrin::templating::reading
