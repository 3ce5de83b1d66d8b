// Reader of JSON tool-call lists (Vorn 3 and Vorn 4 tool calls).
#pragma once

#include <string_view>

#include "parsing/options.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

// State of the JSON tool-call reader; it lives for the whole stream, across tool-action sections.
class ActionReader {
 public:
  ModeResult parse_actions(std::string_view text, const FilterSettings& settings);
};

}  // namespace orvane_tavrin::parsing
