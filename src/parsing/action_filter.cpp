#include "parsing/action_filter.h"

namespace orvane_tavrin::parsing {

// Tool-call lists are not read yet: nothing is consumed.
ModeResult ActionReader::parse_actions(std::string_view, const FilterSettings&) { return {}; }

}  // namespace orvane_tavrin::parsing
