// Conversion of the caller's JSON (insertion-ordered) into engine values, done once per render.
#pragma once

#include <nlohmann/json.hpp>

#include "liquid/value.h"

namespace orvane_tavrin::liquid {

// Raises LiquidError (ErrorKind::Data) for an integer above 2^63 - 1, for binary values and for
// nesting deeper than `max_depth`.
Value value_from_json(const nlohmann::ordered_json& json, int max_depth);

}  // namespace orvane_tavrin::liquid
