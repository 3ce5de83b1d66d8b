// Citation markers in the texts of a conversation, in the markup that the output filter reads back.
#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string>
#include <unordered_map>

#include "encoding/utf8.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

constexpr std::string_view kOpen = "<zq>";
constexpr std::string_view kCloseStart = "</zq: ";
constexpr std::string_view kCloseEnd = ">";
// Room reserved for a closing marker's source ids before they are written.
constexpr std::size_t kTypicalIdBytes = 16;

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

void append_number(std::string& out, std::size_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

void append_indices(std::string& out, std::span<const std::size_t> indices, bool first) {
  for (const std::size_t index : indices) {
    if (!first) out += ',';
    append_number(out, index);
    first = false;
  }
}

// A marker: the position of the character it goes before and its place in creation order.
using Marker = std::pair<std::size_t, std::size_t>;

// Places markers before the characters at their positions, equal positions in creation order;
// markers past the end are dropped. `write(out, k)` writes marker k of creation order.
template <class Write>
std::string place_markers(std::string_view text, std::span<Marker> markers, std::size_t marker_bytes, Write write) {
  // Citations in text order, the usual case, give markers already in order.
  if (!std::is_sorted(markers.begin(), markers.end())) std::sort(markers.begin(), markers.end());
  std::string out;
  out.reserve(text.size() + marker_bytes);

  // One walk: from each marker's character to the next marker's, counting character starts.
  std::size_t character = 0;
  std::size_t byte = 0;  // where `character` starts, or the text's end
  while (byte < text.size() && !starts_character(text[byte])) ++byte;  // stray continuation bytes lead
  std::size_t copied_to = 0;  // bytes of `text` already in `out`
  for (const auto& [position, k] : markers) {
    // ASCII, which most text is, in one scan: each of its bytes starts a character.
    if (const std::size_t ascii = utf8::ascii_prefix_length(text.substr(byte, position - character)); ascii > 0) {
      character += ascii;
      byte += ascii;
      while (byte < text.size() && !starts_character(text[byte])) ++byte;  // the last one's stray continuations
    }
    for (; character < position && byte < text.size(); ++character) {
      for (++byte; byte < text.size() && !starts_character(text[byte]);) ++byte;
    }
    // The text's end is the place of a marker at its length; markers beyond it are dropped.
    if (character < position) break;
    out.append(text, copied_to, byte - copied_to);
    copied_to = byte;
    write(out, k);
  }
  out.append(text, copied_to);
  return out;
}

}  // namespace

void append_citation_source_ids(std::string& out, std::span<const CitationSource> sources) {
  // Groups in the order their tool call first appears, so the text is the same on every run. A few
  // sources are grouped by searching the earlier ones; past that the groups are indexed by call.
  constexpr std::size_t kSearchedSources = 16;
  const std::string::size_type start = out.size();
  const auto write_group = [&](std::size_t call, auto&& each_source_of_call) {
    if (out.size() > start) out += ',';
    append_number(out, call);
    out += ":[";
    bool first = true;
    each_source_of_call([&](const CitationSource& source) {
      append_indices(out, source.tool_result_indices, first);
      first = first && source.tool_result_indices.empty();
    });
    out += ']';
  };
  if (sources.size() <= kSearchedSources) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const std::size_t call = sources[i].tool_call_index;
      const auto earlier = [&](const CitationSource& source) { return source.tool_call_index == call; };
      if (std::any_of(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(i), earlier)) continue;
      write_group(call, [&](auto&& visit) {
        for (std::size_t j = i; j < sources.size(); ++j) {
          if (sources[j].tool_call_index == call) visit(sources[j]);
        }
      });
    }
    return;
  }
  std::vector<std::pair<std::size_t, std::vector<const CitationSource*>>> groups;
  std::unordered_map<std::size_t, std::size_t> group_of_call;
  for (const CitationSource& source : sources) {
    const auto [at, added] = group_of_call.try_emplace(source.tool_call_index, groups.size());
    if (added) groups.emplace_back(source.tool_call_index, std::vector<const CitationSource*>{});
    groups[at->second].second.push_back(&source);
  }
  for (const auto& group : groups) {
    write_group(group.first, [&](auto&& visit) {
      for (const CitationSource* source : group.second) visit(*source);
    });
  }
}

std::string citation_source_ids(std::span<const CitationSource> sources) {
  std::string out;
  append_citation_source_ids(out, sources);
  return out;
}

std::string text_with_citations(std::string_view text, std::span<const Citation> citations,
                                 const std::vector<std::size_t>& chosen) {
  // The markers of a few citations, the usual case, stay on the stack.
  constexpr std::size_t kLocalMarkers = 16;
  std::array<Marker, kLocalMarkers> local;
  std::vector<Marker> many;
  if (2 * chosen.size() > kLocalMarkers) many.resize(2 * chosen.size());
  const std::span<Marker> markers = many.empty() ? std::span<Marker>(local.data(), 2 * chosen.size()) : std::span<Marker>(many);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    markers[2 * i] = {citations[chosen[i]].start_index, 2 * i};
    markers[2 * i + 1] = {citations[chosen[i]].end_index, 2 * i + 1};
  }
  const std::size_t marker_bytes = chosen.size() * (kOpen.size() + kCloseStart.size() + kTypicalIdBytes + kCloseEnd.size());
  return place_markers(text, markers, marker_bytes, [&](std::string& out, std::size_t k) {
    if (k % 2 == 0) {
      out += kOpen;
      return;
    }
    out += kCloseStart;
    append_citation_source_ids(out, citations[chosen[k / 2]].sources);
    out += kCloseEnd;
  });
}

std::string build_text_with_citation(std::string_view text, std::vector<CitationInsertInfo>& inserts) {
  if (inserts.empty()) return std::string(text);
  std::vector<Marker> markers;
  markers.reserve(inserts.size());
  std::size_t marker_bytes = 0;
  for (const auto& insert : inserts) {
    markers.emplace_back(insert.position, markers.size());
    marker_bytes += insert.is_end ? kCloseStart.size() + insert.text.size() + kCloseEnd.size() : kOpen.size();
  }
  return place_markers(text, markers, marker_bytes, [&](std::string& out, std::size_t k) {
    const CitationInsertInfo& insert = inserts[k];
    if (!insert.is_end) {
      out += kOpen;
      return;
    }
    out += kCloseStart;
    out += insert.text;
    out += kCloseEnd;
  });
}

}  // namespace orvane_tavrin::templating
