#include "parsing/filter.h"

#include <algorithm>
#include <utility>

#include "log/log.h"
#include "parsing/utf8.h"

namespace orvane_tavrin::parsing {
namespace {

constexpr std::string_view kLogTarget = "orvane_tavrin::parsing::filter";

bool is_stop(FilterMode mode) { return mode == FilterMode::InclusiveStop || mode == FilterMode::ExclusiveStop; }

void append_outputs(std::vector<FilterOutput>& to, std::vector<FilterOutput>&& from) {
  for (auto& out : from) to.push_back(std::move(out));
}

}  // namespace

void FilterImpl::apply_options(const FilterOptions& options) {
  settings_ = FilterSettings{
      .chunk_size = options.chunk_size,
      .right_trimmed = options.right_trimmed,
      .stream_non_grounded_answer = options.stream_non_grounded_answer,
      .stream_tool_actions = options.stream_tool_actions,
      .stream_processed_params = options.stream_processed_params,
      .expect_tool_call_id = options.expect_tool_call_id,
      .vrn3_citations = options.vrn3_citations,
      .quix_tool_calls = options.quix_tool_calls,
      .xml_text_decode = options.xml_text_decode,
      .quix_nested = options.quix_nested,
  };
  left_trim_pending_ = options.left_trimmed;
  current_mode_ = options.initial_mode;
  // Later inserts replace earlier ones: exclusive stops win over inclusive stops, which win over
  // special tokens.
  for (const auto& [token, mode] : options.special_tokens) tokens_.insert(token, mode);
  for (const auto& stop : options.inclusive_stops) tokens_.insert(stop, FilterMode::InclusiveStop);
  for (const auto& stop : options.exclusive_stops) tokens_.insert(stop, FilterMode::ExclusiveStop);
}

FilterImpl new_filter(const FilterOptions& options) {
  FilterImpl filter;
  filter.apply_options(options);
  return filter;
}

std::vector<FilterOutput> FilterImpl::write_text(std::string_view text) {
  std::vector<FilterOutput> outputs;
  if (done_) return outputs;
  pending_.append(text);

  while (true) {
    const std::string_view view = pending_.view();
    // Inside an answer, "Answer:" is answer text. Keys after it are still acted on, so that text a
    // reader streams past such a key is not emitted a second time once the key is recognised.
    const bool in_answer = current_mode_ == FilterMode::Answer || current_mode_ == FilterMode::GroundedAnswer;
    const TokenScanner::ScanResult scan =
        tokens_.scan(view, search_from_, in_answer ? std::optional(FilterMode::Answer) : std::nullopt);
    if (!scan.full) {
      if (scan.partial_start) {
        // The whole pending text waits for the rest of the key.
        search_from_ = *scan.partial_start;
        return outputs;
      }
      search_from_ = view.size();
      break;
    }
    const TokenScanner::Hit hit = *scan.full;
    const FilterMode mode = hit.mode;
    if (is_stop(mode)) {
      stop(mode, hit.start, hit.length, outputs);
      return outputs;
    }
    if (hit.start > 0) {
      // The mode's last text: a reader must not keep back what it holds. Its consumed count does
      // not matter: everything up to the token is dropped.
      append_outputs(outputs, handle_token(current_mode_, view.substr(0, hit.start), true).outputs);
    }
    pending_.consume(hit.start + hit.length);
    search_from_ = 0;
    enter_mode(mode);
  }
  flush_step(outputs);
  return outputs;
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
      settings_.right_trimmed = true;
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

// The text before a stop string becomes plain answer text whatever the mode, starting where an
// unfinished citation's streamed text ended (never beyond the stop string).
void FilterImpl::stop(FilterMode stop_mode, std::size_t start, std::size_t length,
                      std::vector<FilterOutput>& outputs) {
  const std::string_view view = pending_.view();
  const std::size_t from = std::min(citation_reader_.resume_offset.value_or(0), start);
  if (stop_mode == FilterMode::InclusiveStop) {
    if (start + length != 0) {
      outputs.push_back(FilterOutput::plain(utf8::decode_lossy(view.substr(from, start + length - from))));
    }
  } else if (start > 0) {
    std::string text = utf8::decode_lossy(view.substr(from, start - from));
    if (settings_.right_trimmed) text.resize(text.size() - utf8::trailing_whitespace_bytes(text));
    if (left_trim_pending_) {
      text.erase(0, utf8::leading_whitespace_bytes(text));
      if (!text.empty()) left_trim_pending_ = false;
    }
    outputs.push_back(FilterOutput::plain(std::move(text)));
  }
  pending_.clear();
  done_ = true;
}

void FilterImpl::flush_step(std::vector<FilterOutput>& outputs) {
  if (pending_.empty()) return;
  ++writes_since_flush_;
  if (settings_.chunk_size >= 2 && writes_since_flush_ < settings_.chunk_size) return;
  ModeResult result = handle_token(current_mode_, pending_.view(), false);
  append_outputs(outputs, std::move(result.outputs));
  pending_.consume(result.consumed);
  search_from_ = search_from_ > result.consumed ? search_from_ - result.consumed : 0;
  writes_since_flush_ = 0;
}

std::vector<FilterOutput> FilterImpl::end_of_stream() {
  done_ = true;
  std::vector<FilterOutput> outputs;
  if (!pending_.empty() && !is_stop(current_mode_)) {
    outputs = handle_token(current_mode_, pending_.view(), true).outputs;
  }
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
  const std::vector<std::string> keys = tokens_.keys_in_match_order();
  // Next occurrence of each key at or after the offset, found once per occurrence so that the
  // whole text is searched in linear time.
  std::vector<std::size_t> next(keys.size(), 0);
  std::vector<bool> searched(keys.size(), false);
  std::size_t offset = 0;
  while (offset < text.size() && !done_) {
    std::size_t best = std::string_view::npos;
    std::size_t best_len = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (!searched[k] || (next[k] != std::string_view::npos && next[k] < offset)) {
        next[k] = text.find(keys[k], offset);
        searched[k] = true;
      }
      if (next[k] < best) {
        best = next[k];
        best_len = keys[k].size();
      }
    }
    // A zero-length match would never move the offset: the rest goes in one piece.
    if (best == std::string_view::npos || best_len == 0) {
      append_outputs(outputs, write_text(text.substr(offset)));
      break;
    }
    const std::size_t end = best + best_len;
    append_outputs(outputs, write_text(text.substr(offset, end - offset)));
    offset = end;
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
      return {{}, text.size()};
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

bool FilterImpl::is_whole_pending(std::string_view text) const {
  return text.data() == pending_.view().data() && text.size() == pending_.size();
}

bool FilterImpl::is_valid_utf8(std::string_view text) {
  // The whole pending text keeps what is known about it between hand-overs.
  return is_whole_pending(text) ? pending_.valid_prefix() == text.size() : utf8::is_valid(text);
}

FilterImpl::TrimmedText FilterImpl::apply_text_rules(std::string_view text, std::string& decoded) {
  TrimmedText result;
  const bool valid = is_valid_utf8(text);
  std::string_view t = text;
  if (!valid) {
    if (text.size() < 4) {
      result.hold = true;  // the rest of a character may follow
      return result;
    }
    if (log::enabled()) log::warn(kLogTarget, "emitting invalid utf8: " + utf8::debug_bytes(text));
    decoded = utf8::decode_lossy(text);
    t = decoded;
  }
  if (settings_.right_trimmed) {
    result.trailing =
        (valid && is_whole_pending(text)) ? pending_.trailing_whitespace() : utf8::trailing_whitespace_bytes(t);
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
  if (trimmed.hold) return {};
  ModeResult result{{}, text.size() - trimmed.trailing};
  if (!trimmed.text.empty()) result.outputs.push_back(FilterOutput::plain(std::string(trimmed.text)));
  return result;
}

ModeResult FilterImpl::handle_search_query(std::string_view text) {
  std::string decoded;
  const TrimmedText trimmed = apply_text_rules(text, decoded);
  if (trimmed.hold) return {};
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
  if (trimmed.hold) return {};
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
  if (is_valid_utf8(text)) return read(text);
  // A character cut by the write waits for its other bytes instead of becoming U+FFFD.
  text.remove_suffix(utf8::incomplete_suffix_length(text));
  if (utf8::is_valid(text)) return read(text);
  const std::string decoded = utf8::decode_lossy(text);
  ModeResult result = read(decoded);
  result.consumed = utf8::original_offset(text, result.consumed);
  return result;
}

}  // namespace orvane_tavrin::parsing
