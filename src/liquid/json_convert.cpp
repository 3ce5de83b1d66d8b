/*
 * Turns a parsed JSON value into an engine Value by recursive descent. JsonConverter holds the
 * depth limit and an optional ContextArena. convert handles scalars itself and recurses through
 * convert_array and convert_object with depth + 1. Without an arena, the result owns all its
 * strings and containers. With one, strings refer to the JSON's own text and containers are kept
 * in the arena. The arena overload can start at a nonzero depth, so a part converted separately
 * still counts the levels around it.
 */
#include "liquid/json_convert.h"

#include <limits>
#include <string>

#include "liquid/error.h"
#include "memory/stack_room.h"

namespace orvane_tavrin::liquid {
namespace {

// Converts one JSON value; with an arena, borrowing as ContextArena describes.
class JsonConverter {
 public:
  JsonConverter(int max_depth, ContextArena* arena) : max_depth_(max_depth), arena_(arena) {}
  Value convert(const json::Json& json, int depth);

 private:
  Value convert_array(const json::Json& json, int depth);
  Value convert_object(const json::Json& json, int depth);

  int max_depth_;
  ContextArena* arena_;
};

Value JsonConverter::convert(const json::Json& json, int depth) {
  using T = json::Json::value_t;
  switch (json.type()) {
    case T::null:
    case T::discarded:
      return Value();
    case T::boolean:
      return Value::boolean(json.get<bool>());
    case T::number_integer:
      return Value::integer(json.get<std::int64_t>());
    case T::number_unsigned: {
      const auto u = json.get<std::uint64_t>();
      // Unsigned values above 2^63 - 1 cannot be held, so they raise an error instead of wrapping:
      // 2^63 is rejected, while 2^63 - 1 fits.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw LiquidError(ErrorKind::Data, 0,
                          "integer " + std::to_string(u) + " is out of range: integers are signed 64-bit");
      }
      return Value::integer(static_cast<std::int64_t>(u));
    }
    case T::number_float:
      return Value::floating(json.get<double>());
    case T::string:
      // A borrowed string refers to the JSON's own text, so the JSON must outlive the returned
      // value.
      return arena_ != nullptr ? Value::borrowed_string(json.get_ref<const std::string&>())
                               : Value::string(json.get_ref<const std::string&>());
    case T::binary:
      throw LiquidError(ErrorKind::Data, 0, "binary values cannot be used in a template context");
    case T::array:
    case T::object:
      break;
  }
  // Depth is checked only for containers, so scalars at max_depth are accepted. With max_depth 2,
  // [[1]] converts, but [[[1]]] fails when its innermost array is reached at depth 2.
  if (depth >= max_depth_) {
    throw LiquidError(ErrorKind::Data, 0, "context nested deeper than " + std::to_string(max_depth_) + " levels");
  }
  // A level takes a few hundred bytes at most, far below the reserve, so every eighth level is asked.
  if (depth % 8 == 0 && !memory::stack_room()) {
    throw LiquidError(ErrorKind::Data, 0, "context nested too deep for this thread's stack");
  }
  return json.is_array() ? convert_array(json, depth) : convert_object(json, depth);
}

Value JsonConverter::convert_array(const json::Json& json, int depth) {
  Array items;
  items.reserve(json.size());
  for (const auto& item : json) items.push_back(convert(item, depth + 1));
  return arena_ != nullptr ? arena_->keep_array(std::move(items)) : Value::array(std::move(items));
}

Value JsonConverter::convert_object(const json::Json& json, int depth) {
  std::vector<Object::Entry> entries;
  entries.reserve(json.size());
  // Walked as the container it is: the library's items() view builds a string per step for arrays.
  for (const auto& [key, item] : json.get_ref<const json::Json::object_t&>()) {
    entries.emplace_back(key, convert(item, depth + 1));
  }
  // Without an arena, the object is held through a shared_ptr.
  if (arena_ == nullptr) return Value::object(std::make_shared<const Object>(std::move(entries)));
  return arena_->keep_object(std::move(entries));
}

}  // namespace

Value value_from_json(const json::Json& json, int max_depth) {
  return JsonConverter(max_depth, nullptr).convert(json, 0);
}

Value value_from_json(const json::Json& json, int max_depth, ContextArena& arena, int depth) {
  return JsonConverter(max_depth, &arena).convert(json, depth);
}

}  // namespace orvane_tavrin::liquid
