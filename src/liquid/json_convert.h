// Conversion of the caller's JSON (insertion-ordered) into engine values, done once per render.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>


#include "json/json_text.h"
#include "liquid/value.h"

namespace orvane_tavrin::liquid {

// Where a render's converted context lives: its arrays and objects, freed together when the render
// ends. Values converted into it refer to its containers and to the JSON's strings uncounted, so the
// JSON and the arena must both outlive every such value. A long conversation then costs neither a
// count per container nor a copy of its texts.
class ContextArena {
 public:
  ContextArena() = default;
  ContextArena(const ContextArena&) = delete;
  ContextArena& operator=(const ContextArena&) = delete;

  // Each keeps what it is given and returns a value referring to it.
  Value keep_string(std::string text) { return Value::borrowed_string(strings_.emplace_back(std::move(text))); }
  Value keep_array(Array items) { return Value::borrowed_array(arrays_.emplace_back(std::move(items))); }
  // A repeated key keeps its first position and its last value.
  Value keep_object(std::vector<Object::Entry> entries) {
    return Value::borrowed_object(objects_.emplace_back(std::move(entries)));
  }

 private:
  std::deque<std::string> strings_;  // a deque never moves what it holds
  std::deque<Array> arrays_;
  std::deque<Object> objects_;
};

// Raises LiquidError (ErrorKind::Data) for an integer above 2^63 - 1, for binary values and for
// nesting deeper than `max_depth`.
// The value owns everything it holds.
Value value_from_json(const json::Json& json, int max_depth);
// The value borrows from `json` and `arena` (see ContextArena). `depth`: the levels of the context
// around `json`, when it is a part of a context built elsewhere.
Value value_from_json(const json::Json& json, int max_depth, ContextArena& arena, int depth = 0);

}  // namespace orvane_tavrin::liquid
