#include "jinja/context_values.h"

#include <algorithm>

namespace orvane_tavrin::jinja {

Value ContextValues::convert(const json::Json& j, std::uint32_t depth) {
  // Refused on the way down, before deep input can exhaust the stack.
  check_nesting(depth);
  switch (j.type()) {
    case json::Json::value_t::null:
      return Value::none();
    case json::Json::value_t::boolean:
      return Value::boolean(j.get<bool>());
    case json::Json::value_t::number_integer:
      return Value::integer(j.get<std::int64_t>());
    case json::Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value::wide_unsigned(u);
      return Value::integer(static_cast<std::int64_t>(u));
    }
    case json::Json::value_t::number_float:
      return Value::floating(j.get<double>());
    case json::Json::value_t::string:
      return Value::borrowed_string(j.get_ref<const std::string&>());
    case json::Json::value_t::array: {
      const auto& array = j.get_ref<const json::Json::array_t&>();
      ListData& data = *lists_.make();
      data.make_permanent();
      data.items.reserve(array.size());
      for (const auto& item : array) {
        data.items.push_back(convert(item, depth + 1));
        data.depth = std::max(data.depth, data.items.back().nesting() + 1);
      }
      check_nesting(data.depth);
      return Value::borrowed(Value::Kind::List, data);
    }
    case json::Json::value_t::object: {
      // Walked as the container it is: the library's items() view builds a string per step.
      const auto& object = j.get_ref<const json::Json::object_t&>();
      MapData& data = *maps_.make();
      data.make_permanent();
      data.entries.reserve(object.size());
      // JSON object keys are already unique.
      for (const auto& [key, item] : object) {
        Value value = convert(item, depth + 1);
        data.depth = std::max(data.depth, value.nesting() + 1);
        data.entries.emplace_back(Value::borrowed_string(key), std::move(value));
      }
      check_nesting(data.depth);
      if (data.entries.size() > MapData::kIndexFrom) data.rebuild_index();
      return Value::borrowed(Value::Kind::Map, data);
    }
    default:
      return Value::none();
  }
}

Value ContextValues::list(std::span<Value> items) {
  ListData& data = *lists_.make();
  data.make_permanent();
  data.items.reserve(items.size());
  for (Value& item : items) {
    data.depth = std::max(data.depth, item.nesting() + 1);
    data.items.push_back(std::move(item));
  }
  check_nesting(data.depth);
  return Value::borrowed(Value::Kind::List, data);
}

Value ContextValues::dict(std::span<std::pair<Value, Value>> entries) {
  MapData& data = *maps_.make();
  data.make_permanent();
  data.entries.reserve(entries.size());
  for (auto& [key, value] : entries) {
    data.depth = std::max(data.depth, value.nesting() + 1);
    data.entries.emplace_back(std::move(key), std::move(value));
  }
  check_nesting(data.depth);
  if (data.entries.size() > MapData::kIndexFrom) data.rebuild_index();
  return Value::borrowed(Value::Kind::Map, data);
}

}  // namespace orvane_tavrin::jinja
