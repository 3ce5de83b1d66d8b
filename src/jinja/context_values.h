// The render's context as values. Its lists and dicts live in arenas held here and are freed together
// when the render ends; values refer to them uncounted, which spares a heap block per container and a
// count per copy of a message or a tool call. Strings are borrowed from the JSON, which must outlive
// this object, as must every value converted by it.
#pragma once

#include <cstdint>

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

 private:
  NodeArena<ListData> lists_;
  NodeArena<MapData> maps_;
};

}  // namespace orvane_tavrin::jinja
