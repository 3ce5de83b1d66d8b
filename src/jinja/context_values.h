// The render's context as values. Its lists and dicts live in arenas held here and are freed together
// when the render ends; values refer to them uncounted, which spares a heap block per container and a
// count per copy of a message or a tool call. Strings are borrowed from the JSON, or from the
// caller's records, which must outlive this object, as must every value converted by it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "jinja/ast.h"
#include "jinja/value.h"
#include "json/json_text.h"

namespace orvane_tavrin::jinja {

class ContextValues {
 public:
  ContextValues() = default;
  ContextValues(const ContextValues&) = delete;
  ContextValues& operator=(const ContextValues&) = delete;

  // Throws RenderFailure when `j` nests deeper than values may.
  Value convert(const json::Json& j, std::uint32_t depth = 0);

  // A text made for the context rather than borrowed (a number written out, say), held here.
  Value keep_text(std::string text) { return Value::borrowed_string(*texts_.make(std::move(text))); }

  // Lists and dicts filled in place: started with room for their items, filled, then finished, which
  // checks their nesting and gives the value referring to them.
  ListData& start_list(std::size_t size) {
    ListData& data = *lists_.make();
    data.make_permanent();
    data.items.reserve(size);
    return data;
  }
  static void append(ListData& list, Value&& item) {
    list.depth = std::max(list.depth, item.nesting() + 1);
    list.items.push_back(std::move(item));
  }
  static Value finish(ListData& list) {
    check_nesting(list.depth);
    return Value::borrowed(Value::Kind::List, list);
  }
  MapData& start_dict(std::size_t size) {
    MapData& data = *maps_.make();
    data.make_permanent();
    data.entries.reserve(size);
    return data;
  }
  // `key` must not be in `dict` yet.
  static void add(MapData& dict, Value&& key, Value&& value) {
    dict.depth = std::max(dict.depth, value.nesting() + 1);
    dict.entries.emplace_back(std::move(key), std::move(value));
  }
  static Value finish(MapData& dict) {
    check_nesting(dict.depth);
    if (dict.entries.size() > MapData::kIndexFrom) dict.rebuild_index();
    return Value::borrowed(Value::Kind::Map, dict);
  }

 private:
  NodeArena<ListData> lists_;
  NodeArena<MapData> maps_;
  NodeArena<std::string> texts_;
};

// Makes one value of a context from the caller's own records, into the ContextValues it is handed.
using ContextBuilder = std::function<Value(ContextValues&)>;

// The value of the first context entry under `key`, made by `build` instead of read from the entry.
struct BuiltValue {
  std::string_view key;
  const ContextBuilder* build;
};
constexpr std::size_t kMaxBuiltValues = 8;

}  // namespace orvane_tavrin::jinja
