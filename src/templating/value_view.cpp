#include "templating/value_view.h"

namespace orvane_tavrin::templating::reading {
namespace {

using json::Json;

const Json& json_of(const void* value) { return *static_cast<const Json*>(value); }

ValueKind json_kind(const void* value) {
  switch (json_of(value).type()) {
    case Json::value_t::null: return ValueKind::Null;
    case Json::value_t::boolean: return ValueKind::Boolean;
    case Json::value_t::number_integer: return ValueKind::Signed;
    case Json::value_t::number_unsigned: return ValueKind::Unsigned;
    case Json::value_t::number_float: return ValueKind::Float;
    case Json::value_t::string: return ValueKind::String;
    case Json::value_t::array: return ValueKind::Array;
    case Json::value_t::object: return ValueKind::Object;
    case Json::value_t::binary: return ValueKind::Binary;
    case Json::value_t::discarded: break;
  }
  return ValueKind::Discarded;
}

const ValueViewOps kJsonOps = {
    json_kind,
    [](const void* value) { return json_of(value).get<bool>(); },
    [](const void* value) { return json_of(value).get<std::int64_t>(); },
    [](const void* value) { return json_of(value).get<std::uint64_t>(); },
    [](const void* value) { return json_of(value).get<double>(); },
    [](const void* value) { return std::string_view(json_of(value).get_ref<const std::string&>()); },
    [](const void* value) { return json_of(value).size(); },
    [](const void* value, std::size_t index) { return view_of(json_of(value)[index]); },
    [](const void* value, void* context, void (*visit)(void*, std::string_view, ValueView)) {
      for (const auto& [key, entry] : json_of(value).get_ref<const Json::object_t&>()) visit(context, key, view_of(entry));
    },
    [](const void* value, std::size_t) { return json_of(value); },
    [](const void*, std::size_t) {},
};

}  // namespace

ValueView view_of(const Json& value) { return ValueView(&value, kJsonOps); }

}  // namespace orvane_tavrin::templating::reading
