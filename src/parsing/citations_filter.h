// Reader of inline citation markup in reasoning and grounded-answer text.
//
// Two syntaxes: `<zq>text</zq: 0:[1,2],1:[0]>` (each tool-call index with its result indices) and
// the legacy `<zq: 1,2>text</zq: 1,2>` (result indices of tool call 0). Sources always come from
// the closing tag. The markup is removed, the cited text stays in the emitted text, and each
// citation records its span in characters from the start of the current section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/options.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

struct CitationResult {
  std::optional<FilterOutput> output;
  std::size_t consumed = 0;
};

// What may stand between a tag's beginning and its ">". Any other character rules the tag out at
// once: what was read of it is text, so a tag missing its ">" cannot swallow the text after it.
enum class TagIds : std::uint8_t {
  None,    // nothing: the Vorn 3 opening tag is exactly "<zq>"
  Legacy,  // digits, blanks and ","
  Vrn3,    // digits, blanks, ",", ":", "[" and "]"
};

struct CitationTag {
  std::string_view beginning;
  TagIds ids;
};

// The tags of one syntax.
CitationTag opening_tag(bool vrn3_citations);
CitationTag closing_tag(bool vrn3_citations);

// A tag found by find_an_element.
struct CitationElement {
  std::optional<std::size_t> start;  // offset of the tag, or of the text's final beginning of it
  std::optional<std::size_t> end;    // offset of the tag's closing ">"
  std::vector<Source> sources;       // read from the id text between the tag beginning and its ">"
};

// An unsigned integer: an optional "+", then one or more decimal digits and nothing else, no larger
// than the largest std::size_t.
std::optional<std::size_t> parse_unsigned(std::string_view text);

// The ids of a legacy tag: the pieces between commas, each read untrimmed; pieces that are not
// unsigned integers are skipped silently.
std::vector<std::size_t> convert_string_to_int_list(std::string_view ids);

// The sources of a tag's id text in either syntax; unreadable entries are skipped with a warning.
std::vector<Source> read_citation_sources(std::string_view ids, bool vrn3_citations);

// The first `tag` in `text` that is complete or may still become one at the text's end (its
// beginning, or its beginning and id text, end the text), its ">" and its sources. Uses no reader
// state.
CitationElement find_an_element(std::string_view text, CitationTag tag);

// Search progress for one tag over a text that only grows at its end between calls, so that text
// already searched is not searched again.
class TagSearch {
 public:
  // Continues over `text`, which must begin with the text of the previous call.
  void advance(std::string_view text, CitationTag tag);
  CitationElement element() const;
  // The same progress seen from `n` bytes further on; starts over if a found position lies before.
  void drop_prefix(std::size_t n);
  // Starts over, looking for the tag at or after `from` only.
  void search_from(std::size_t from);

 private:
  std::size_t key_from_ = 0;  // no tag that may still be one starts before this offset
  std::optional<std::size_t> full_;     // the first full occurrence of the tag's beginning there
  std::optional<std::size_t> partial_;  // else the text's final beginning of it
  std::size_t ids_to_ = 0;              // the id text after that beginning holds only id characters up to here
  std::optional<std::size_t> end_;
  std::vector<Source> sources_;
};

// State of the citation reader for one filter. The filter resets it when a reasoning or
// grounded-answer section begins and reads `resume_offset` at a stop string.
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
    held_.reset();
  }

  // Forgets how far held text was searched: the next text is not known to extend this one.
  void forget_scan() { held_.reset(); }

  // Reads `text` (valid UTF-8, the mode's pending text); returns the emitted text with its
  // completed citations, and the bytes consumed. Unconsumed text must be handed over again,
  // followed by newer text.
  CitationResult parse_citations(std::string_view text, FilterMode mode, const FilterSettings& settings);

  // All of `text` as plain section text.
  CitationResult emit_plain_text_citation_output(std::string_view text);

 private:
  struct Searches {
    TagSearch open;
    TagSearch close;
    bool reported_misplaced = false;  // a closing tag before the opening tag's end was logged
  };
  // What is known about the text left pending by the last call.
  struct HeldScan {
    Searches searches;
    std::size_t min_size = 0;  // the next text must be at least this long to extend it
    std::optional<std::size_t> resume_offset;
    bool vrn3_citations = false;
  };

  struct TagOffsets {
    std::size_t open_start;
    std::size_t open_end;     // the opening tag's ">"
    std::size_t close_start;
  };
  // Appends the citation whose tags `seg` holds at `at`, with the text before it.
  void append_citation(FilterOutput& out, std::string_view seg, TagOffsets at, std::vector<Source> sources,
                       FilterMode mode);
  // Appends the text before an unfinished citation and its text from where streaming stopped up to
  // `upto`, and records how far that is.
  void stream_unfinished(FilterOutput& out, std::string_view seg, std::size_t open_start, std::size_t open_end,
                         std::size_t upto);
  // Appends section text that is emitted as it stands, counting its characters.
  void append_plain(std::string& out, std::string_view text);
  Searches take_held(std::string_view text, bool vrn3_citations);
  void hold(Searches searches, std::size_t dropped, std::size_t held_size, bool vrn3_citations);

  std::optional<HeldScan> held_;
};

}  // namespace orvane_tavrin::parsing
