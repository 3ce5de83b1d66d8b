// The render's context as values. Its lists and dicts live in arenas held here and are freed together
// when the render ends; values refer to them uncounted, which spares a heap block per container and a
// count per copy of a message or a tool call. Strings are borrowed from the JSON, which must outlive
// this object, as must every value converted by it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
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

  // Values built from a caller's own records rather than from JSON, held here likewise. Each takes
  // what it is given and returns a value referring to it.
  Value keep_text(std::string text) { return Value::borrowed_string(texts_.emplace_back(std::move(text))); }
  Value keep_json(json::Json value) { return convert(jsons_.emplace_back(std::move(value))); }
  Value list(std::span<Value> items);
  // The keys must be distinct.
  Value dict(std::span<std::pair<Value, Value>> entries);

 private:
  NodeArena<ListData> lists_;
  NodeArena<MapData> maps_;
  std::deque<std::string> texts_;  // a deque never moves what it holds
  std::deque<json::Json> jsons_;
};

// Makes one value of a context from the caller's own records, into the ContextValues it is handed.
using ContextBuilder = std::function<Value(ContextValues&)>;

}  // namespace orvane_tavrin::jinja
