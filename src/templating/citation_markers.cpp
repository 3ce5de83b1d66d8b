// Citation markers in the texts of a conversation, in the markup that the output filter reads back.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

constexpr std::string_view kOpen = "<zq>";
constexpr std::string_view kCloseStart = "</zq: ";
constexpr std::string_view kCloseEnd = ">";

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

void append_marker(std::string& out, const CitationInsertInfo& insert) {
  if (!insert.is_end) {
    out += kOpen;
    return;
  }
  out += kCloseStart;
  out += insert.text;
  out += kCloseEnd;
}

// The inserts in emission order: by position, equal positions in creation order. Sorting pairs of
// position and index keeps it stable without moving the inserts' texts around.
std::vector<const CitationInsertInfo*> emission_order(const std::vector<CitationInsertInfo>& inserts) {
  std::vector<const CitationInsertInfo*> order;
  order.reserve(inserts.size());
  const auto by_position = [](const CitationInsertInfo& a, const CitationInsertInfo& b) { return a.position < b.position; };
  // Citations in text order, the usual case, give inserts already in order.
  if (std::is_sorted(inserts.begin(), inserts.end(), by_position)) {
    for (const auto& insert : inserts) order.push_back(&insert);
    return order;
  }
  std::vector<std::pair<std::size_t, std::size_t>> keys;
  keys.reserve(inserts.size());
  for (std::size_t i = 0; i < inserts.size(); ++i) keys.emplace_back(inserts[i].position, i);
  std::sort(keys.begin(), keys.end());
  for (const auto& [position, index] : keys) order.push_back(&inserts[index]);
  return order;
}

}  // namespace

std::string citation_source_ids(const std::vector<Source>& sources) {
  // Groups in the order their tool call first appears, so the text is the same on every run. A few
  // groups, the usual case, are searched in turn; past that they are indexed by call.
  constexpr std::size_t kSearchedGroups = 8;
  std::vector<std::pair<std::size_t, std::vector<std::size_t>>> groups;
  std::unordered_map<std::size_t, std::size_t> group_of_call;  // every group, once there are many
  for (const Source& source : sources) {
    const std::size_t call = source.tool_call_index;
    std::size_t group = groups.size();
    if (groups.size() <= kSearchedGroups) {
      for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].first == call) group = g;
      }
    } else {
      if (group_of_call.empty()) {
        for (std::size_t g = 0; g < groups.size(); ++g) group_of_call.emplace(groups[g].first, g);
      }
      if (const auto it = group_of_call.find(call); it != group_of_call.end()) group = it->second;
    }
    if (group == groups.size()) {
      groups.emplace_back(call, std::vector<std::size_t>{});
      if (!group_of_call.empty()) group_of_call.emplace(call, group);
    }
    auto& indices = groups[group].second;
    indices.insert(indices.end(), source.tool_result_indices.begin(), source.tool_result_indices.end());
  }
  std::string out;
  for (const auto& [call, indices] : groups) {
    if (!out.empty()) out += ',';
    out += std::to_string(call);
    out += ":[";
    for (std::size_t i = 0; i < indices.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(indices[i]);
    }
    out += ']';
  }
  return out;
}

std::string build_text_with_citation(std::string_view text, std::vector<CitationInsertInfo>& inserts) {
  if (inserts.empty()) return std::string(text);
  const std::vector<const CitationInsertInfo*> order = emission_order(inserts);
  std::size_t marker_bytes = 0;
  for (const auto& insert : inserts) {
    marker_bytes += insert.is_end ? kCloseStart.size() + insert.text.size() + kCloseEnd.size() : kOpen.size();
  }
  std::string out;
  out.reserve(text.size() + marker_bytes);

  // One walk: the next insert waits for the character whose index is its position.
  auto next = order.cbegin();
  std::size_t character = 0;
  std::size_t copied_to = 0;  // bytes of `text` already in `out`
  for (std::size_t byte = 0; byte < text.size() && next != order.cend(); ++byte) {
    if (!starts_character(text[byte])) continue;
    if ((*next)->position == character) {
      out.append(text, copied_to, byte - copied_to);
      copied_to = byte;
      for (; next != order.cend() && (*next)->position == character; ++next) append_marker(out, **next);
    }
    ++character;
  }
  out.append(text, copied_to);
  // Inserts left over means the walk reached the end, so `character` is the text's length: those at
  // the end follow the last character, those beyond it are dropped.
  for (; next != order.cend() && (*next)->position == character; ++next) append_marker(out, **next);
  return out;
}

}  // namespace orvane_tavrin::templating
