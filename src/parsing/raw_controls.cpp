#include "parsing/raw_controls.h"

#include <vector>

#include "json/json_text.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {

void append_with_controls_escaped(std::string& out, std::string_view text, std::span<const std::size_t> offsets) {
  std::size_t from = 0;
  for (const std::size_t at : offsets) {
    out.append(text.substr(from, at - from));
    json::append_escaped(out, text.substr(at, 1));
    from = at + 1;
  }
  out.append(text.substr(from));
}

std::string JsonStringControls::escape(std::string_view piece) {
  work_meter::add(piece.size());
  std::vector<std::size_t> controls;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto b = static_cast<unsigned char>(piece[i]);
    if (!in_string_) {
      in_string_ = b == '"';
    } else if (after_backslash_) {
      after_backslash_ = false;
    } else if (b == '\\') {
      after_backslash_ = true;
    } else if (b == '"') {
      in_string_ = false;
    } else if (b < 0x20) {
      controls.push_back(i);
    }
  }
  std::string out;
  append_with_controls_escaped(out, piece, controls);
  return out;
}

}  // namespace orvane_tavrin::parsing
