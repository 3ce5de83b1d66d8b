#include "parsing/citations_filter.h"

#include "parsing/utf8.h"

namespace orvane_tavrin::parsing {

// Citation markup is not read yet: the whole text is plain text of the section.
CitationResult CitationReader::parse_citations(std::string_view text, FilterMode, const FilterSettings&) {
  char_count += utf8::char_count(text);
  return {FilterOutput::plain(std::string(text)), text.size()};
}

}  // namespace orvane_tavrin::parsing
