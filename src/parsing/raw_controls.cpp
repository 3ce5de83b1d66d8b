/*
 * Escapes raw control bytes inside the JSON strings of text fed piece by piece: escape carries its
 * in-string and after-backslash state across pieces, records each control byte's offset, and
 * append_with_controls_escaped rebuilds the piece from those offsets.
 */
#include "parsing/raw_controls.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "json/byte_scan.h"
#include "json/json_text.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {

void append_with_controls_escaped(std::string& out, std::string_view text, std::span<const std::size_t> offsets) {
  std::size_t from = 0;
  // Copies the run before each offset, then that single byte escaped; for example "a", newline,
  // "b" with offsets {1} gives a, the escaped newline, then b.
  for (const std::size_t at : offsets) {
    out.append(text.substr(from, at - from));
    json::append_escaped(out, text.substr(at, 1));
    from = at + 1;
  }
  out.append(text.substr(from));
}

void JsonStringControls::escape(std::string& piece) {
  work_meter::add(piece.size());
  const std::string_view text = piece;
  std::vector<std::size_t> controls;  // allocates only when there is one
  std::size_t i = 0;
  while (i < text.size()) {
    if (!in_string_) {
      i = text.find('"', i);
      if (i == std::string_view::npos) break;
      in_string_ = true;
    } else if (after_backslash_) {
      after_backslash_ = false;
    } else {
      // String content up to the next byte that a JSON string must escape, eight bytes at a time.
      i += json::unflagged_prefix(
          text.substr(i), [](std::uint64_t word) { return json::escape_mask(word); },
          [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; });
      // The piece ended inside a string; in_string_ stays set, so the next piece continues that
      // string.
      if (i == text.size()) break;
      if (text[i] == '"') {
        in_string_ = false;
      } else if (text[i] == '\\') {
        after_backslash_ = true;
      } else {
        controls.push_back(i);
      }
    }
    ++i;
  }
  // With no control byte, the piece is left as it was.
  if (controls.empty()) return;
  std::string escaped;
  append_with_controls_escaped(escaped, text, controls);
  piece = std::move(escaped);
}

}  // namespace orvane_tavrin::parsing
