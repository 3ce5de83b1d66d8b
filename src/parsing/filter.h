// The streaming filter: turns decoded model output, fed piece by piece, into typed deltas.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/action_filter.h"
#include "parsing/citations_filter.h"
#include "parsing/options.h"
#include "parsing/pending_text.h"
#include "parsing/quix_filter.h"
#include "parsing/token_scanner.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

class Filter {
 public:
  virtual ~Filter() = default;
  // Ends the stream: hands what is still pending to the current mode as final text.
  virtual FilterAggregatedResult flush_partials() = 0;
};

class FilterImpl final : public Filter {
 public:
  FilterImpl() = default;

  // Copies the options into a fresh filter.
  void apply_options(const FilterOptions& options);

  // Appends `text` and returns the deltas this write completed. The bytes of all writes are one
  // stream: a character cut between writes is joined, and ill-formed bytes become U+FFFD.
  std::vector<FilterOutput> write_text(std::string_view text);
  FilterAggregatedResult flush_partials() override;

  // A whole output written piece by piece, then flushed.
  FilterAggregatedResult process_full(std::span<const std::string> token_strings);
  // A whole output in one string, split at special-token boundaries, then flushed.
  FilterAggregatedResult process_full_text(std::string_view text);
  // For each piece: does its write alone yield answer content? The filter keeps running.
  std::vector<bool> classify_content_chunks(std::span<const std::string> token_strings);

  // Hands `text` to the reader of `mode`.
  ModeResult handle_token(FilterMode mode, std::string_view text, bool is_final);
  // The reader of plain text (and of streamed non-grounded answers).
  ModeResult process_text(std::string_view text);

  ModeResult parse_actions(std::string_view text) { return action_reader_.parse_actions(text, settings_); }
  ModeResult parse_quix_actions(std::string_view text) { return quix_reader_.parse_quix_actions(text, settings_); }
  CitationResult parse_citations(std::string_view text, FilterMode mode) {
    return citation_reader_.parse_citations(text, mode, settings_);
  }

  FilterMode current_mode() const { return current_mode_; }
  bool done() const { return done_; }
  std::string_view pending() const { return pending_.view(); }

 private:
  // The text rules shared by plain text, search queries and the citation modes.
  struct TrimmedText {
    std::string_view text;        // what remains after trimming
    std::size_t leading = 0;      // leading whitespace removed (counts as consumed)
    std::size_t trailing = 0;     // trailing whitespace removed (stays pending)
  };
  TrimmedText apply_text_rules(std::string_view text, std::string& decoded);
  bool is_pending_prefix(std::string_view text) const;
  void warn_replaced(const std::string& bytes) const;

  std::size_t act_on_keys(std::vector<FilterOutput>& outputs, bool at_end);
  void enter_mode(FilterMode mode);
  void stop(const TokenScanner::Hit& hit, std::vector<FilterOutput>& outputs);
  void flush_step(std::vector<FilterOutput>& outputs, std::size_t ready);
  std::vector<FilterOutput> end_of_stream();
  ModeResult handle_citation_mode(FilterMode mode, std::string_view text, bool is_final);
  ModeResult handle_search_query(std::string_view text);
  ModeResult handle_tool_action(std::string_view text);

  // Stream state.
  PendingText pending_;
  FilterMode current_mode_ = FilterMode::PlainText;
  bool done_ = false;
  std::size_t writes_since_flush_ = 0;
  // How far the key search has read the pending text.
  TokenScanner::Progress scan_;
  // The next emitted text loses its leading whitespace: from the options, and again when certain
  // modes begin.
  bool left_trim_pending_ = false;
  // Emitted text loses its trailing whitespace, which stays pending: from the options, and on for
  // good once reasoning begins.
  bool right_trimmed_ = false;

  // Settings, as the options gave them.
  FilterSettings settings_;
  TokenScanner tokens_;

  // Search queries.
  std::size_t search_query_index_ = 0;
  bool search_query_has_text_ = false;

  // Readers.
  CitationReader citation_reader_;
  ActionReader action_reader_;
  QuixReader quix_reader_;
};

FilterImpl new_filter(const FilterOptions& options);

}  // namespace orvane_tavrin::parsing
