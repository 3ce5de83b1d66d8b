// Conversion of the caller's JSON (insertion-ordered) into engine values, done once per render.
#pragma once

#include <nlohmann/json.hpp>

#include "liquid/value.h"

namespace orvane_tavrin::liquid {

// Copied: the value owns its strings. Borrowed: it refers to the JSON's, which must outlive it.
enum class Strings { Copied, Borrowed };

// Raises LiquidError (ErrorKind::Data) for an integer above 2^63 - 1, for binary values and for
// nesting deeper than `max_depth`.
Value value_from_json(const nlohmann::ordered_json& json, int max_depth, Strings strings = Strings::Copied);

}  // namespace orvane_tavrin::liquid
