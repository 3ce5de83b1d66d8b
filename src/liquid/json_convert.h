// Conversion of the caller's JSON (insertion-ordered) into engine values, done once per render.
#pragma once

#include <deque>

#include <nlohmann/json.hpp>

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

 private:
  friend class JsonConverter;
  std::deque<Array> arrays_;  // a deque never moves what it holds
  std::deque<Object> objects_;
};

// Raises LiquidError (ErrorKind::Data) for an integer above 2^63 - 1, for binary values and for
// nesting deeper than `max_depth`.
// The value owns everything it holds.
Value value_from_json(const nlohmann::ordered_json& json, int max_depth);
// The value borrows from `json` and `arena` (see ContextArena).
Value value_from_json(const nlohmann::ordered_json& json, int max_depth, ContextArena& arena);

}  // namespace orvane_tavrin::liquid
