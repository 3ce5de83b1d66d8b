// Reader of inline citation markup in reasoning and grounded-answer text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "parsing/options.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

struct CitationResult {
  std::optional<FilterOutput> output;
  std::size_t consumed = 0;
};

// State of the citation reader; the filter resets it when a reasoning or grounded-answer section
// begins and reads `resume_offset` at a stop string.
class CitationReader {
 public:
  // Set while an unfinished citation is being streamed: bytes, from the start of the pending text
  // (which then begins with the opening tag), already emitted.
  std::optional<std::size_t> resume_offset;
  // Characters emitted so far in the current section: the base of citation indices.
  std::size_t char_count = 0;

  void reset_section() {
    resume_offset.reset();
    char_count = 0;
  }

  CitationResult parse_citations(std::string_view text, FilterMode mode, const FilterSettings& settings);
};

}  // namespace orvane_tavrin::parsing
