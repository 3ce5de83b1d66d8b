// Plain text helpers of the quix markup readers: attribute values, the five XML entities, and
// JSON string escaping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane_tavrin::parsing {

// The value of `name="..."` in a tag's attribute text, taken as written (no escapes). The first
// occurrence of the name followed by `="` counts, whatever precedes it; no closing quote, no value.
std::optional<std::string_view> extract_attr(std::string_view tag_text, std::string_view name);

// Decodes &lt; &gt; &quot; &apos; and &amp;, nothing else. An entity produced by decoding &amp; is
// not decoded again, so "&amp;lt;" becomes "&lt;".
std::string decode_xml_entities(std::string_view text);

struct EntityHoldback {
  std::string_view use;   // the part to use now
  std::string_view hold;  // a tail that may still grow into an entity (possibly empty)
};

// Splits off a trailing beginning of one of the five entities ("&", "&am", "&quo", ...) so that
// an entity split over two writes is decoded whole. With `final` set nothing is held back.
EntityHoldback split_xml_entity_holdback(std::string_view text, bool final);

// `text` escaped as the content of a JSON string, without the surrounding quotes.
std::string json_escape_string_content(std::string_view text);

}  // namespace orvane_tavrin::parsing
