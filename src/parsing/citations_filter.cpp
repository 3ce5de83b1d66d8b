#include "parsing/citations_filter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include "log/log.h"
#include "parsing/token_search.h"
#include "encoding/utf8.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {
namespace {

constexpr std::string_view kLogTarget = "orvane_tavrin::parsing::citations_filter";
constexpr CitationTag kVrn3OpenTag{"<zq", TagIds::None};
constexpr CitationTag kLegacyOpenTag{"<zq: ", TagIds::Legacy};
constexpr CitationTag kVrn3CloseTag{"</zq: ", TagIds::Vrn3};
constexpr CitationTag kLegacyCloseTag{"</zq: ", TagIds::Legacy};

// Which bytes an id text of each kind may hold, by TagIds.
constexpr auto kIdChars = [] {
  std::array<std::array<bool, 256>, 3> table{};
  for (const auto ids : {TagIds::Legacy, TagIds::Vrn3}) {
    auto& allowed = table[static_cast<std::size_t>(ids)];
    for (char c = '0'; c <= '9'; ++c) allowed[static_cast<unsigned char>(c)] = true;
    allowed[' '] = allowed[','] = true;
    if (ids == TagIds::Vrn3) allowed[':'] = allowed['['] = allowed[']'] = true;
  }
  return table;
}();

// The first character at or after `from` that is not an id character, or npos.
std::size_t id_text_end(std::string_view text, std::size_t from, TagIds ids) {
  const auto& allowed = kIdChars[static_cast<std::size_t>(ids)];
  std::size_t i = from;
  while (i < text.size() && allowed[static_cast<unsigned char>(text[i])]) ++i;
  work_meter::add(i - from + 1);
  return i < text.size() ? i : std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  text.remove_prefix(utf8::leading_whitespace_bytes(text));
  text.remove_suffix(utf8::trailing_whitespace_bytes(text));
  return text;
}

// Calls `piece` for each part of `text` between separators, like a split that keeps empty parts.
template <typename F>
void for_each_piece(std::string_view text, char separator, F&& piece) {
  while (true) {
    const std::size_t at = work_meter::find(text, separator);
    piece(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

// One `tool:[results]` entry of a Vorn 3 closing tag (its "]" already cut off).
std::optional<Source> read_vrn3_entry(std::string_view entry) {
  entry.remove_prefix(std::min(entry.find_first_not_of(','), entry.size()));
  std::size_t parts = 0;
  for_each_piece(entry, ':', [&](std::string_view) { ++parts; });
  if (parts != 2) {
    log::warn(kLogTarget, "Invalid citation, not 2 elements after split on ':': len=" + std::to_string(parts));
    return std::nullopt;
  }
  const std::size_t colon = entry.find(':');
  const std::optional<std::size_t> tool = parse_unsigned(trim(entry.substr(0, colon)));
  if (!tool) {
    log::warn(kLogTarget, "Invalid citation tool index");
    return std::nullopt;
  }
  Source source;
  source.tool_call_index = *tool;
  std::string_view results = entry.substr(colon + 1);
  results.remove_prefix(std::min(results.find_first_not_of('['), results.size()));
  for_each_piece(results, ',', [&](std::string_view piece) {
    if (const auto index = parse_unsigned(trim(piece))) {
      source.tool_result_indices.push_back(*index);
    } else {
      log::warn(kLogTarget, "Invalid citation result index");
    }
  });
  return source;
}

std::vector<Source> read_vrn3_sources(std::string_view ids) {
  std::vector<Source> sources;
  ids = trim(ids);
  // Every piece before a "]" is one entry; what follows the last "]" is not.
  std::size_t close;
  while ((close = work_meter::find(ids, ']')) != std::string_view::npos) {
    if (auto source = read_vrn3_entry(ids.substr(0, close))) sources.push_back(std::move(*source));
    ids.remove_prefix(close + 1);
  }
  return sources;
}

}  // namespace

std::optional<std::size_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::size_t> convert_string_to_int_list(std::string_view ids) {
  std::vector<std::size_t> values;
  for_each_piece(ids, ',', [&](std::string_view piece) {
    if (const auto value = parse_unsigned(piece)) values.push_back(*value);
  });
  return values;
}

std::vector<Source> read_citation_sources(std::string_view ids, bool vrn3_citations) {
  if (vrn3_citations) return read_vrn3_sources(ids);
  std::vector<std::size_t> results = convert_string_to_int_list(ids);
  if (results.empty()) return {};
  Source source;
  source.tool_result_indices = std::move(results);
  return {std::move(source)};
}

CitationTag opening_tag(bool vrn3_citations) { return vrn3_citations ? kVrn3OpenTag : kLegacyOpenTag; }
CitationTag closing_tag(bool vrn3_citations) { return vrn3_citations ? kVrn3CloseTag : kLegacyCloseTag; }

CitationElement find_an_element(std::string_view text, CitationTag tag) {
  TagSearch search;
  search.advance(text, tag);
  return search.element();
}

void TagSearch::advance(std::string_view text, CitationTag tag) {
  while (!end_) {
    if (!full_) {
      const std::size_t from = std::min(key_from_, text.size());
      const std::size_t at = work_meter::find(text, tag.beginning, from);
      if (at == std::string_view::npos) {
        const std::size_t partial = partial_suffix_length(text.substr(from), tag.beginning);
        key_from_ = text.size() - partial;
        if (partial > 0) {
          partial_ = key_from_;
        } else {
          partial_.reset();
        }
        return;
      }
      full_ = at;
      key_from_ = at;
      partial_.reset();
      ids_to_ = at + tag.beginning.size();
    }
    const std::size_t stop = id_text_end(text, ids_to_, tag.ids);
    if (stop == std::string_view::npos) {  // the text ends inside the id text: it may still be a tag
      ids_to_ = text.size();
      return;
    }
    if (text[stop] == '>') {
      end_ = stop;
      const std::size_t ids_from = *full_ + tag.beginning.size();
      if (tag.ids != TagIds::None) {
        sources_ = read_citation_sources(text.substr(ids_from, stop - ids_from), tag.ids == TagIds::Vrn3);
      }
      return;
    }
    // No tag: what was read of it is text, and the search goes on at the character that ruled it
    // out (which may begin the next tag).
    full_.reset();
    key_from_ = stop;
  }
}

void TagSearch::search_from(std::size_t from) {
  *this = TagSearch();
  key_from_ = from;
}

CitationElement TagSearch::element() const {
  CitationElement element;
  element.start = full_ ? full_ : partial_;
  element.end = end_;
  element.sources = sources_;
  return element;
}

void TagSearch::drop_prefix(std::size_t n) {
  const std::size_t first = full_.value_or(partial_.value_or(key_from_));
  if (first < n || key_from_ < n) {
    *this = TagSearch();
    return;
  }
  key_from_ -= n;
  if (full_) *full_ -= n;
  if (partial_) *partial_ -= n;
  ids_to_ = ids_to_ > n ? ids_to_ - n : 0;
  if (end_) *end_ -= n;
}

CitationResult CitationReader::emit_plain_text_citation_output(std::string_view text) {
  std::string out;
  append_plain(out, text);
  return {FilterOutput::plain(std::move(out)), text.size()};
}

void CitationReader::append_plain(std::string& out, std::string_view text) {
  if (text.empty()) return;
  char_count += utf8::valid_char_count(text);
  out += text;
}

CitationReader::Searches CitationReader::take_held(std::string_view text, bool vrn3_citations) {
  Searches searches;
  if (held_ && held_->vrn3_citations == vrn3_citations && held_->resume_offset == resume_offset &&
      text.size() >= held_->min_size) {
    searches = std::move(held_->searches);
  }
  held_.reset();
  return searches;
}

void CitationReader::hold(Searches searches, std::size_t dropped, std::size_t held_size, bool vrn3_citations) {
  searches.open.drop_prefix(dropped);
  searches.close.drop_prefix(dropped);
  held_ = HeldScan{std::move(searches), held_size - dropped, resume_offset, vrn3_citations};
}

void CitationReader::append_citation(FilterOutput& out, std::string_view seg, TagOffsets at,
                                     std::vector<Source> sources, FilterMode mode) {
  const std::string_view before = seg.substr(0, at.open_start);
  const std::string_view span = seg.substr(at.open_end + 1, at.close_start - at.open_end - 1);
  FilterCitation citation;
  citation.start_index = char_count + utf8::valid_char_count(before);
  citation.end_index = citation.start_index + utf8::valid_char_count(span);
  citation.text = std::string(span);
  citation.sources = std::move(sources);
  citation.is_thinking = mode == FilterMode::Thinking;
  char_count = citation.end_index;
  out.text += before;
  if (resume_offset) {  // the span was streamed up to there
    const std::size_t from = std::clamp(at.open_start + *resume_offset, at.open_end + 1, at.close_start);
    out.text += seg.substr(from, at.close_start - from);
    resume_offset.reset();
  } else {
    out.text += span;
  }
  out.citations.push_back(std::move(citation));
}

void CitationReader::stream_unfinished(FilterOutput& out, std::string_view seg, std::size_t open_start,
                                       std::size_t open_end, std::size_t upto) {
  append_plain(out.text, seg.substr(0, open_start));
  const std::size_t from = resume_offset ? std::max(open_start + *resume_offset, open_end + 1) : open_end + 1;
  if (upto > from) out.text += seg.substr(from, upto - from);
  // Counted from the opening tag, where the pending text will begin; the span's characters are
  // counted when the citation completes.
  resume_offset = std::max(from, upto) - open_start;
}

CitationResult CitationReader::parse_citations(std::string_view text, FilterMode mode,
                                                const FilterSettings& settings) {
  const bool vrn3 = settings.vrn3_citations;
  const CitationTag open_tag = opening_tag(vrn3);
  const CitationTag close_tag = closing_tag(vrn3);
  Searches searches = take_held(text, vrn3);
  FilterOutput out;
  std::size_t pos = 0;  // start of the part still to read: everything before it is consumed

  // Each round reads one citation, or stops at the text's end or at markup that must wait. Only
  // the markup waits: the text before it goes out at once.
  while (true) {
    const std::string_view seg = text.substr(pos);
    searches.open.advance(seg, open_tag);
    const CitationElement open = searches.open.element();
    if (!open.start) {
      append_plain(out.text, seg);
      pos = text.size();
      break;
    }
    const std::size_t os = *open.start;
    if (!open.end) {  // the opening tag may still complete
      append_plain(out.text, seg.substr(0, os));
      hold(std::move(searches), os, seg.size(), vrn3);
      pos += os;
      break;
    }
    const std::size_t oe = *open.end;
    searches.close.advance(seg, close_tag);
    CitationElement close = searches.close.element();
    if (close.start && *close.start < oe) {
      // A closing tag that begins before the opening tag ends cannot close it: it stays in the text
      // before the citation, and the closing tag is looked for after the opening tag. (Held back
      // instead, it would hold the rest of the section, and what came out would depend on whether
      // the stray tag had arrived in an earlier write.) Logged once per held text: repeating the
      // whole text at every hand-over would cost time quadratic in its length.
      if (!searches.reported_misplaced && log::enabled()) {
        searches.reported_misplaced = true;
        log::warn(kLogTarget, "Invalid citation: text=" + std::string(seg) + ", start_first_id=" +
                                  std::to_string(os) + ", start_last_id=" + std::to_string(*close.start));
      }
      searches.close.search_from(oe + 1);
      searches.close.advance(seg, close_tag);
      close = searches.close.element();
    }

    if (close.start && close.end) {
      const std::size_t cs = *close.start;
      append_citation(out, seg, {os, oe, cs}, close.sources, mode);
      pos += *close.end + 1;
      searches = Searches();
      continue;
    }

    // The closing tag has not arrived (or only its beginning has).
    if (settings.stream_non_grounded_answer) {  // the citation is held whole until it completes
      append_plain(out.text, seg.substr(0, os));
    } else {
      stream_unfinished(out, seg, os, oe, close.start.value_or(seg.size()));
    }
    hold(std::move(searches), os, seg.size(), vrn3);
    pos += os;
    break;
  }

  CitationResult result;
  result.consumed = pos;
  if (!out.text.empty() || !out.citations.empty()) result.output = std::move(out);
  return result;
}

}  // namespace orvane_tavrin::parsing
