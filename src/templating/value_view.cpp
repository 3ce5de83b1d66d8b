/*
 * Adapts JSON values to the typed reader's ValueView. view_of classifies a Json once by its type,
 * storing scalars, string text or array size in the view, while the shared kJsonOps table opens
 * containers, wrapping each element or entry with view_of as it is reached.
 */
#include "templating/value_view.h"

namespace orvane_tavrin::templating::reading {
namespace {

using json::Json;

const Json& json_of(const void* value) { return *static_cast<const Json*>(value); }

// For JSON, to_json copies the value whole whatever its depth, and pass_over does nothing.
const ValueViewOps kJsonOps = {
    [](const void* value, std::size_t index) { return view_of(json_of(value)[index]); },
    [](const void* value, void* context, void (*visit)(void*, std::string_view, const ValueView&)) {
      for (const auto& [key, entry] : json_of(value).get_ref<const Json::object_t&>()) visit(context, key, view_of(entry));
    },
    [](const void* value, std::size_t) { return json_of(value); },
    [](const void*, std::size_t) {},
};

}  // namespace

ValueView view_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return ValueView(&value, kJsonOps, ValueKind::Null);
    case Json::value_t::boolean: return ValueView::of_boolean(&value, kJsonOps, value.get<bool>());
    case Json::value_t::number_integer: return ValueView::of_signed(&value, kJsonOps, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return ValueView::of_unsigned(&value, kJsonOps, value.get<std::uint64_t>());
    case Json::value_t::number_float: return ValueView::of_float(&value, kJsonOps, value.get<double>());
    // The view borrows the string's bytes, so the Json must outlive it.
    case Json::value_t::string: return ValueView::of_string(&value, kJsonOps, value.get_ref<const std::string&>());
    case Json::value_t::array: return ValueView::of_array(&value, kJsonOps, value.size());
    case Json::value_t::object: return ValueView(&value, kJsonOps, ValueKind::Object);
    case Json::value_t::binary: return ValueView(&value, kJsonOps, ValueKind::Binary);
    case Json::value_t::discarded: break;
  }
  // Discarded breaks here, and so does any type the switch does not list, so a view is always
  // returned.
  return ValueView(&value, kJsonOps, ValueKind::Discarded);
}

}  // namespace orvane_tavrin::templating::reading
