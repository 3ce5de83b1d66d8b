#include "jinja/context_values.h"

#include <algorithm>

#include "memory/stack_room.h"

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
      if (!memory::stack_room()) fail_nesting();
      const auto& array = j.get_ref<const json::Json::array_t&>();
      ListData& data = start_list(array.size());
      for (const auto& item : array) append(data, convert(item, depth + 1));
      return finish(data);
    }
    case json::Json::value_t::object: {
      if (!memory::stack_room()) fail_nesting();
      // Walked as the container it is: the library's items() view builds a string per step.
      const auto& object = j.get_ref<const json::Json::object_t&>();
      MapData& data = start_dict(object.size());
      // JSON object keys are already unique.
      for (const auto& [key, item] : object) add(data, Value::borrowed_string(key), convert(item, depth + 1));
      return finish(data);
    }
    default:
      return Value::none();
  }
}

}  // namespace orvane_tavrin::jinja
