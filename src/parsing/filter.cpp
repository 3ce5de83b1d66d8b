#include "parsing/filter.h"

#include <algorithm>
#include <utility>

#include "log/log.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::parsing {
namespace {

constexpr std::string_view kLogTarget = "orvane_tavrin::parsing::filter";

bool is_stop(FilterMode mode) { return mode == FilterMode::InclusiveStop || mode == FilterMode::ExclusiveStop; }

void append_outputs(std::vector<FilterOutput>& to, std::vector<FilterOutput>&& from) {
  for (auto& out : from) to.push_back(std::move(out));
}

}  // namespace

void FilterImpl::apply_options(const FilterOptions& options) {
  settings_ = options.settings;
  left_trim_pending_ = settings_.left_trimmed;
  right_trimmed_ = settings_.right_trimmed;
  current_mode_ = options.initial_mode;
  // Later entries replace earlier ones: exclusive stops win over inclusive stops, which win over
  // special tokens.
  std::vector<std::pair<std::string_view, FilterMode>> keys(options.special_tokens.begin(), options.special_tokens.end());
  keys.reserve(keys.size() + options.inclusive_stops.size() + options.exclusive_stops.size());
  for (const auto& stop : options.inclusive_stops) keys.emplace_back(stop, FilterMode::InclusiveStop);
  for (const auto& stop : options.exclusive_stops) keys.emplace_back(stop, FilterMode::ExclusiveStop);
  tokens_ = TokenScanner(keys);
  scan_ = tokens_.start();
}

FilterImpl new_filter(const FilterOptions& options) {
  FilterImpl filter;
  filter.apply_options(options);
  return filter;
}

std::vector<FilterOutput> FilterImpl::write_text(std::string_view text) {
  std::vector<FilterOutput> outputs;
  if (done_) return outputs;
  warn_replaced(pending_.append(text));
  const std::size_t ready = act_on_keys(outputs, false);
  if (!done_) flush_step(outputs, ready);
  return outputs;
}

// Acts on each key that nothing can beat any more, in text order. Returns how many bytes at the
// front of the pending text the current mode may read now: the rest may still be a key that wins,
// or a character that is not complete yet.
std::size_t FilterImpl::act_on_keys(std::vector<FilterOutput>& outputs, bool at_end) {
  while (true) {
    const std::string_view view = pending_.view();
    // Inside an answer, "Answer:" is answer text.
    const bool in_answer = current_mode_ == FilterMode::Answer || current_mode_ == FilterMode::GroundedAnswer;
    const TokenScanner::Step step = tokens_.advance(scan_, view, in_answer, at_end);
    if (!step.key) {
      std::size_t ready = std::min(step.open_from, pending_.complete_size());
      while (!utf8::is_char_boundary(view, ready)) --ready;
      return ready;
    }
    const TokenScanner::Hit hit = *step.key;
    if (is_stop(hit.mode)) {
      stop(hit, outputs);
      return 0;
    }
    if (hit.start > 0) {
      // The mode's last text: a reader must not keep back what it holds. Its consumed count does
      // not matter: everything up to the token is dropped.
      append_outputs(outputs, handle_token(current_mode_, view.substr(0, hit.start), true).outputs);
    }
    pending_.consume(hit.start + hit.length);
    scan_ = tokens_.start();
    enter_mode(hit.mode);
  }
}

void FilterImpl::enter_mode(FilterMode mode) {
  // Offsets and search progress in the old pending text mean nothing once it is dropped.
  citation_reader_.resume_offset.reset();
  quix_reader_.forget_scan();
  action_reader_.forget_scan();
  switch (mode) {
    case FilterMode::Thinking:
      citation_reader_.reset_section();
      left_trim_pending_ = true;
      right_trimmed_ = true;
      break;
    case FilterMode::GroundedAnswer:
      citation_reader_.reset_section();
      if (settings_.stream_non_grounded_answer) left_trim_pending_ = true;
      break;
    case FilterMode::Answer:
    case FilterMode::SearchQuery:
      left_trim_pending_ = true;
      break;
    case FilterMode::NextSearchQuery:
      left_trim_pending_ = true;
      if (search_query_has_text_) {
        ++search_query_index_;
        search_query_has_text_ = false;
      }
      mode = FilterMode::SearchQuery;
      break;
    default:
      break;
  }
  current_mode_ = mode;
}

// At a stop the stream ends. Where a reader reads the section to its end (reasoning, grounded
// answers, search queries), the text up to the stop (through it, for an inclusive stop) is read as
// the end of the stream would read it: reasoning stays reasoning, and citations are read or their
// markup passed through. Elsewhere that text becomes answer text: in Ignore and non-streamed Answer
// modes it is held for this, and in tool-call sections it is what the reader had not read yet.
void FilterImpl::stop(const TokenScanner::Hit& hit, std::vector<FilterOutput>& outputs) {
  const bool inclusive = hit.mode == FilterMode::InclusiveStop;
  std::string_view text = pending_.view().substr(0, inclusive ? hit.start + hit.length : hit.start);
  const bool read_to_end = current_mode_ == FilterMode::Thinking || current_mode_ == FilterMode::GroundedAnswer ||
                           current_mode_ == FilterMode::SearchQuery;
  if (read_to_end) {
    if (!text.empty()) append_outputs(outputs, handle_token(current_mode_, text, true).outputs);
  } else if (!text.empty()) {
    // The text before an inclusive stop is not trailing: only an exclusive stop trims it.
    if (!inclusive && right_trimmed_) text.remove_suffix(utf8::trailing_whitespace_bytes(text));
    if (left_trim_pending_) {
      text.remove_prefix(utf8::leading_whitespace_bytes(text));
      if (!text.empty()) left_trim_pending_ = false;
    }
    outputs.push_back(FilterOutput::plain(std::string(text)));
  }
  pending_.clear();
  done_ = true;
}

void FilterImpl::flush_step(std::vector<FilterOutput>& outputs, std::size_t ready) {
  if (ready == 0) return;
  ++writes_since_flush_;
  if (settings_.chunk_size >= 2 && writes_since_flush_ < settings_.chunk_size) return;
  ModeResult result = handle_token(current_mode_, pending_.view().substr(0, ready), false);
  append_outputs(outputs, std::move(result.outputs));
  const std::size_t consumed = std::min(result.consumed, ready);
  pending_.consume(consumed);
  tokens_.drop_front(scan_, consumed);
  writes_since_flush_ = 0;
}

std::vector<FilterOutput> FilterImpl::end_of_stream() {
  std::vector<FilterOutput> outputs;
  if (!done_) {
    const std::string unfinished = pending_.finish();
    if (!unfinished.empty()) {
      warn_replaced(unfinished);
      scan_ = tokens_.start();  // the last bytes read have changed
    }
    // Keys that waited for what might follow are settled now.
    act_on_keys(outputs, true);
    if (!done_ && !pending_.empty() && !is_stop(current_mode_)) {
      append_outputs(outputs, handle_token(current_mode_, pending_.view(), true).outputs);
    }
  }
  done_ = true;
  pending_.clear();
  return outputs;
}

FilterAggregatedResult FilterImpl::flush_partials() { return aggregate(end_of_stream()); }

FilterAggregatedResult FilterImpl::process_full(std::span<const std::string> token_strings) {
  std::vector<FilterOutput> outputs;
  for (const auto& token : token_strings) append_outputs(outputs, write_text(token));
  append_outputs(outputs, end_of_stream());
  return aggregate(std::move(outputs));
}

FilterAggregatedResult FilterImpl::process_full_text(std::string_view text) {
  std::vector<FilterOutput> outputs;
  std::size_t offset = 0;
  while (offset < text.size() && !done_) {
    const std::string_view rest = text.substr(offset);
    const std::optional<TokenScanner::Hit> key = tokens_.first_key(rest);
    // A zero-length key would never move the offset: the rest goes in one piece.
    const std::size_t end = key && key->length > 0 ? key->start + key->length : rest.size();
    append_outputs(outputs, write_text(rest.substr(0, end)));
    offset += end;
  }
  append_outputs(outputs, end_of_stream());
  return aggregate(std::move(outputs));
}

std::vector<bool> FilterImpl::classify_content_chunks(std::span<const std::string> token_strings) {
  std::vector<bool> has_content;
  has_content.reserve(token_strings.size());
  for (const auto& token : token_strings) has_content.push_back(aggregate(write_text(token)).content.has_value());
  return has_content;
}

ModeResult FilterImpl::handle_token(FilterMode mode, std::string_view text, bool is_final) {
  switch (mode) {
    case FilterMode::PlainText:
      return process_text(text);
    case FilterMode::ToolAction:
      return handle_tool_action(text);
    case FilterMode::Thinking:
    case FilterMode::GroundedAnswer:
      return handle_citation_mode(mode, text, is_final);
    case FilterMode::Answer:
      if (settings_.stream_non_grounded_answer) return process_text(text);
      // Held like ignored text: dropped at the next token, answer text at a stop.
      return {};
    case FilterMode::InclusiveStop:
    case FilterMode::ExclusiveStop:
      log::error(kLogTarget, "in stop mode but we should have already stopped");
      return {};
    case FilterMode::SearchQuery:
      return handle_search_query(text);
    case FilterMode::Ignore:
    case FilterMode::NextSearchQuery:
      return {};
  }
  return {};
}

// The filter's own hand-overs: valid UTF-8, with what is known about the pending text at hand.
bool FilterImpl::is_pending_prefix(std::string_view text) const {
  const std::string_view view = pending_.view();
  return text.data() == view.data() && text.size() <= pending_.complete_size() &&
         utf8::is_char_boundary(view, text.size());
}

void FilterImpl::warn_replaced(const std::string& bytes) const {
  if (!bytes.empty() && log::enabled()) log::warn(kLogTarget, "emitting invalid utf8: " + utf8::debug_bytes(bytes));
}

FilterImpl::TrimmedText FilterImpl::apply_text_rules(std::string_view text, std::string& decoded) {
  TrimmedText result;
  const bool pending_prefix = is_pending_prefix(text);
  std::string_view t = text;
  if (!pending_prefix && !utf8::is_valid(text)) {
    // Only text from outside the write loop can be ill-formed here.
    warn_replaced(std::string(text));
    decoded = utf8::decode_lossy(text);
    t = decoded;
  }
  if (right_trimmed_) {
    result.trailing =
        pending_prefix ? pending_.trailing_whitespace(text.size()) : utf8::trailing_whitespace_bytes(t);
    t.remove_suffix(result.trailing);
  }
  if (left_trim_pending_) {
    result.leading = utf8::leading_whitespace_bytes(t);
    t.remove_prefix(result.leading);
    if (!t.empty()) left_trim_pending_ = false;
  }
  result.text = t;
  return result;
}

ModeResult FilterImpl::process_text(std::string_view text) {
  std::string decoded;
  const TrimmedText trimmed = apply_text_rules(text, decoded);
  ModeResult result{{}, text.size() - trimmed.trailing};
  if (!trimmed.text.empty()) result.outputs.push_back(FilterOutput::plain(std::string(trimmed.text)));
  return result;
}

ModeResult FilterImpl::handle_search_query(std::string_view text) {
  std::string decoded;
  const TrimmedText trimmed = apply_text_rules(text, decoded);
  ModeResult result{{}, text.size() - trimmed.trailing};
  if (!trimmed.text.empty()) {
    FilterOutput out;
    out.search_query_delta = SearchQueryDelta{search_query_index_, std::string(trimmed.text)};
    result.outputs.push_back(std::move(out));
    search_query_has_text_ = true;
  }
  return result;
}

ModeResult FilterImpl::handle_citation_mode(FilterMode mode, std::string_view text, bool is_final) {
  std::string decoded;
  const TrimmedText trimmed = apply_text_rules(text, decoded);
  // Offsets into lossily decoded text can shift once more bytes arrive.
  if (!decoded.empty()) citation_reader_.forget_scan();
  CitationResult cited = parse_citations(trimmed.text, mode);
  std::optional<FilterOutput> output;
  if (cited.output && (!cited.output->text.empty() || !cited.output->citations.empty())) {
    output = std::move(cited.output);
  }
  std::size_t consumed = trimmed.leading + cited.consumed;
  if (is_final) {
    // The section ends here, so what the reader still holds comes out as plain text; of an
    // unfinished citation only what was not streamed yet (the opening tag and the streamed text
    // never come out twice).
    std::string_view rest = trimmed.text.substr(std::min(cited.consumed, trimmed.text.size()));
    rest.remove_prefix(std::min(citation_reader_.resume_offset.value_or(0), rest.size()));
    if (!rest.empty()) {
      if (!output) output = FilterOutput{};
      output->text += rest;
    }
    consumed = trimmed.leading + trimmed.text.size();
  }
  ModeResult result;
  result.consumed = decoded.empty() ? consumed : utf8::original_offset(text, consumed);
  if (output && (mode != FilterMode::Thinking || settings_.stream_tool_actions)) {
    output->is_thinking = mode == FilterMode::Thinking;
    result.outputs.push_back(std::move(*output));
  }
  return result;
}

ModeResult FilterImpl::handle_tool_action(std::string_view text) {
  const auto read = [&](std::string_view t) {
    return settings_.quix_tool_calls ? parse_quix_actions(t) : parse_actions(t);
  };
  if (is_pending_prefix(text) || utf8::is_valid(text)) return read(text);
  // A character cut by the write waits for its other bytes instead of becoming U+FFFD.
  text.remove_suffix(utf8::incomplete_suffix_length(text));
  if (utf8::is_valid(text)) return read(text);
  const std::string decoded = utf8::decode_lossy(text);
  ModeResult result = read(decoded);
  result.consumed = utf8::original_offset(text, result.consumed);
  return result;
}

}  // namespace orvane_tavrin::parsing
