// A quick reader for the JSON texts a render reads most: ASCII text with the short escapes, integers
// of up to 18 digits, shallow nesting. It declines anything else, bad text included, and the full
// reader (json::parse) then reads it, so results and messages are the full reader's.
#pragma once

#include <optional>
#include <string_view>

#include "json/json_text.h"

namespace orvane_tavrin::json {

// The value `text` holds, exactly as the full reader makes it (a repeated key keeps its first position
// and its last value; negative integers signed, others unsigned), or nullopt where this reader declines.
std::optional<Json> read_common(std::string_view text);

}  // namespace orvane_tavrin::json
