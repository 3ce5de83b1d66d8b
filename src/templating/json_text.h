// JSON text helpers of the prompt renderer.
#pragma once

#include <string>
#include <string_view>

namespace orvane_tavrin::templating {

// One space after every ',' and ':' outside string literals; everything else is copied unchanged.
std::string add_spaces_to_json_encoding(std::string_view json_text);

}  // namespace orvane_tavrin::templating
