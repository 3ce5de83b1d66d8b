// What tests of streamed model output share: readable citations in failure messages, and an output
// cut into pieces of a fixed number of characters.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/types.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::parsing {

inline void PrintTo(const FilterCitation& c, std::ostream* os) {
  *os << "{" << c.start_index << ".." << c.end_index << " \"" << c.text << "\" sources";
  for (const Source& s : c.sources) {
    *os << " " << s.tool_call_index << ":[";
    for (std::size_t i : s.tool_result_indices) *os << i << ",";
    *os << "]";
  }
  *os << (c.is_thinking ? " thinking}" : "}");
}

// `text` cut after every `chars` characters; a piece never splits a UTF-8 sequence.
inline std::vector<std::string> pieces_of(std::string_view text, std::size_t chars) {
  std::vector<std::string> pieces;
  std::size_t start = 0, count = 0;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (!utf8::is_char_boundary(text, i)) continue;
    if (++count == chars || i == text.size()) {
      pieces.emplace_back(text.substr(start, i - start));
      start = i;
      count = 0;
    }
  }
  return pieces;
}

}  // namespace orvane_tavrin::parsing
