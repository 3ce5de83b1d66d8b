// Special-token escaping: every key of the configuration's map is replaced by its value, in plain
// texts and, recursively, inside JSON values. Pure functions; none can fail.
#pragma once

#include <string>
#include <string_view>

#include "json/json_text.h"
#include "templating/options.h"

namespace orvane_tavrin::templating {

// Keys in ascending byte order; each key's occurrences are replaced left to right without overlap,
// and a replacement is not searched again by the same key. The empty key inserts its value before
// every character and once at the end.
std::string escape_special_tokens(std::string_view text, const SpecialTokenMap& tokens);

// Strings escaped; arrays and objects recursively (object keys too: two keys that become equal leave
// one entry at the first one's position with the later value); other values unchanged.
json::Json escape_value_special_tokens(json::Json value, const SpecialTokenMap& tokens);
json::Json escape_array_special_tokens(const json::Json& array, const SpecialTokenMap& tokens);
json::Json escape_document_special_tokens(const json::Json& object, const SpecialTokenMap& tokens);

}  // namespace orvane_tavrin::templating
