#include "parsing/quix_filter.h"

namespace orvane_tavrin::parsing {

// Quix markup is not read yet: nothing is consumed.
ModeResult QuixReader::parse_quix_actions(std::string_view, const FilterSettings&) { return {}; }

}  // namespace orvane_tavrin::parsing
