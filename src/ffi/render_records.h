// The conversation and tool records of a C render configuration, converted into the renderer's
// records, and the two readers of the JSON texts that C callers pass in. Nothing a caller passes
// within the header's rules makes a conversion fail; a NULL required text is an InternalFault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/tavrin.h"
#include "json/json_text.h"
#include "templating/enums.h"
#include "templating/records.h"

namespace orvane_tavrin::ffi {

// A NULL text gives JSON null; otherwise the decoded text read as one JSON document, or JSON null
// when it is not one.
json::Json parse_json_value(const char* text);
// A NULL text, text that is not JSON or JSON other than an object gives an empty object.
json::Json parse_json_object(const char* text);

// A text the header lets be NULL: absent then, else decoded with replacement.
std::optional<std::string> decode_optional(const char* text);

// A record text: the caller's own bytes, lent for the call, when they are valid UTF-8 (nearly always);
// else an owned copy decoded with replacement.
templating::Text lend_text(const char* text);
// A record text the header lets be NULL: absent then.
std::optional<templating::Text> lend_optional(const char* text);
// A record text the header requires: an InternalFault naming `field` when NULL.
templating::Text lend_required(const char* text, std::string_view field);

// A text the header requires: returned as it is, or an InternalFault naming `field` when NULL.
const char* required_text(const char* text, std::string_view field);

// The value of an enumeration code; a code outside the range counts as 0 (`unknown`).
template <class E>
E enum_from_code(std::int32_t code) {
  return templating::enum_code_valid<E>(code) ? static_cast<E>(code) : static_cast<E>(0);
}

templating::Message convert_cmessage(const CMessage& message);
// Converts the item and its parts. The parts' own `multipart` lists are not followed (the
// renderer refuses a multipart part before reading them): each stays present, as an empty list,
// or absent. So neither a deep nor a cyclic chain of records can exhaust the stack.
templating::Content convert_ccontent(const CContent& content);
templating::Tool convert_ctool(const CTool& tool);
templating::ToolCall convert_ctool_call(const CToolCall& call);
templating::Citation convert_ccitation(const CFilterCitation& citation);

// Converts each of the `count` records of `items` with `convert`; a NULL pointer gives an empty
// list whatever the count.
template <template <class...> class List = std::vector, class C, class Convert>
auto convert_array(const C* items, std::size_t count, Convert&& convert) {
  List<decltype(convert(*items))> out;
  if (items == nullptr) return out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(convert(items[i]));
  return out;
}

}  // namespace orvane_tavrin::ffi
