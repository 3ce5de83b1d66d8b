/*
 * Text helpers for the markup readers. extract_attr reads a quoted attribute value by plain
 * substring search. decode_xml_entities replaces the five predefined entities in one left-to-right
 * pass. split_xml_entity_holdback keeps back a trailing '&' run that may still become one of those
 * entities, so a streaming caller decodes an entity split across writes only once it is whole.
 * json_escape_string_content escapes text for use inside a JSON string.
 */
#include "parsing/xml_text.h"

#include <array>

#include "json/json_text.h"

namespace orvane_tavrin::parsing {
namespace {

struct Entity {
  std::string_view text;
  char decoded;
};

constexpr std::array<Entity, 5> kEntities{{
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&quot;", '"'},
    {"&apos;", '\''},
    {"&amp;", '&'},
}};

// Longer tails are never examined for an entity start.
constexpr std::size_t kMaxHeldTail = 15;

}  // namespace

std::optional<std::string_view> extract_attr(std::string_view tag_text, std::string_view name) {
  std::string key(name);
  key += "=\"";
  // Plain substring search, so for name "id" the text `tool_id="x"` also matches and yields "x".
  const std::size_t at = tag_text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t value_start = at + key.size();
  const std::size_t value_end = tag_text.find('"', value_start);
  if (value_end == std::string_view::npos) return std::nullopt;
  return tag_text.substr(value_start, value_end - value_start);
}

// One pass from left to right: a decoded character is never part of an entity, so this equals
// replacing each entity in turn with "&amp;" last.
std::string decode_xml_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    // An '&' that starts no known entity is kept as it is, and scanning resumes right after it, so
    // "a&b" stays "a&b".
    char decoded = '&';
    for (const Entity& e : kEntities) {
      if (text.substr(amp, e.text.size()) == e.text) {
        decoded = e.decoded;
        i = amp + e.text.size();
        break;
      }
    }
    out.push_back(decoded);
  }
  return out;
}

EntityHoldback split_xml_entity_holdback(std::string_view text, bool final) {
  const EntityHoldback all{text, {}};
  if (final || text.empty()) return all;
  const std::size_t amp = text.rfind('&');
  if (amp == std::string_view::npos) return all;
  const std::string_view tail = text.substr(amp);
  // A tail that contains ';' is already finished, and a tail longer than kMaxHeldTail is not held.
  // Either way the whole text is used now.
  if (tail.size() > kMaxHeldTail || tail.find(';') != std::string_view::npos) return all;
  for (const Entity& e : kEntities) {
    // "x &qu" splits into use "x " and hold "&qu". "x &qz" begins no entity and is used whole.
    if (e.text.starts_with(tail)) return {text.substr(0, amp), tail};
  }
  return all;
}

std::string json_escape_string_content(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  json::append_escaped(out, text);
  return out;
}

}  // namespace orvane_tavrin::parsing
