// Reader of quix tool-call markup (Vorn 5 tool calls).
#pragma once

#include <string_view>

#include "parsing/options.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

// State of the quix reader; it lives for the whole stream, across tool-action sections.
class QuixReader {
 public:
  ModeResult parse_quix_actions(std::string_view text, const FilterSettings& settings);
};

}  // namespace orvane_tavrin::parsing
