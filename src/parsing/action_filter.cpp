#include "parsing/action_filter.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "parsing/raw_controls.h"
#include "parsing/regex.h"
#include "parsing/token_search.h"
#include "encoding/utf8.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {
namespace {

const Regex& tool_call_id_regex() {
  static const Regex regex(R"("tool_call(_id)?":\s*")", "Invalid tool_call_id regex");
  return regex;
}

const Regex& tool_name_regex() {
  static const Regex regex(R"("tool_name":\s*")", "Invalid tool_name regex");
  return regex;
}

const Regex& param_regex() {
  static const Regex regex(R"("parameters":\s*\{\s*")", "Invalid parameters regex");
  return regex;
}

const Regex& raw_param_regex() {
  static const Regex regex(R"("parameters":\s*)", "Invalid raw parameters regex");
  return regex;
}

const Regex& param_name_regex() {
  static const Regex regex(R"(\s*:\s*)", "Invalid param name regex");
  return regex;
}

// The quote that closes a string starting the text: the first '"' after an even number of
// backslashes (counted back no further than the start of the text).
std::optional<std::size_t> closing_quote(std::string_view text) {
  for (std::size_t q = work_meter::find(text, '"'); q != std::string_view::npos;
       q = work_meter::find(text, '"', q + 1)) {
    std::size_t backslashes = 0;
    while (backslashes < q && text[q - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return q;
  }
  return std::nullopt;
}

constexpr std::string_view kIdKey = R"("tool_call_id":)";
constexpr std::string_view kShortIdKey = R"("tool_call":)";
constexpr std::string_view kNameKey = R"("tool_name":)";
constexpr std::string_view kParamsKey = R"("parameters":)";

std::size_t utf8_char_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(len, text.size() - i);
}

}  // namespace

ModeResult ActionReader::parse_actions(std::string_view text, const FilterSettings& settings) {
  ModeResult result;
  // A final run of backslashes waits for the character the run ends in, so that an escape is
  // always judged whole; the text before the run is read now. Only the new bytes are searched for
  // the run's start.
  if (held_.text_bytes > text.size()) held_ = {};
  std::size_t end = text.size();
  while (end > held_.text_bytes && text[end - 1] == '\\') --end;
  if (end == held_.text_bytes) end -= held_.backslashes;
  std::size_t pos = 0;
  while (pos < end) {
    const Step step = this->step(text.substr(pos, end - pos), settings, result.outputs);
    pos += step.length;
    if (!step.proceed) break;
  }
  result.consumed = pos;
  held_ = {text.size() - pos, text.size() - end};
  return result;
}

ActionReader::Step ActionReader::step(std::string_view text, const FilterSettings& settings,
                                      Outputs& outputs) {
  if (key_tail_ != KeyTail::None) return continue_key(text, settings, outputs);
  switch (action_state_) {
    case ActionState::Start:
    case ActionState::AfterTool:
      return handle_before_tool(text, settings.expect_tool_call_id);
    case ActionState::ToolCallId: {
      // Ids and names are emitted whole, never in pieces.
      const std::optional<std::size_t> q = closing_quote(text);
      if (!q) return hold_string(text);
      send_tool_call_id_chunk(take_string(text.substr(0, *q)), settings, outputs);
      action_state_ = ActionState::AfterToolCallId;
      return {*q + 1, true};
    }
    case ActionState::AfterToolCallId:
      return handle_before_tool(text, false);
    case ActionState::ToolName: {
      const std::optional<std::size_t> q = closing_quote(text);
      if (!q) return hold_string(text);
      send_tool_name_chunk(take_string(text.substr(0, *q)), settings, outputs);
      action_state_ = ActionState::AfterToolName;
      return {*q + 1, true};
    }
    case ActionState::AfterToolName:
      return handle_after_tool_name(text, settings);
    case ActionState::ParamName: {
      const std::optional<std::size_t> q = closing_quote(text);
      if (!q) return hold_string(text);
      send_param_name_chunk(take_string(text.substr(0, *q)), settings, outputs);
      action_state_ = ActionState::AfterParamName;
      return {*q + 1, true};
    }
    case ActionState::AfterParamName: {
      const std::optional<RegexMatch> colon = param_name_regex().search(text);
      if (!colon) return {text.size(), false};  // all of it is skipped once the colon arrives
      action_state_ = ActionState::ParamValue;
      return {colon->end, true};
    }
    case ActionState::ParamValue:
      return handle_param_value(text, settings, outputs);
    case ActionState::BeforeParamName: {
      const std::size_t q = work_meter::find(text, '"');
      if (q == std::string_view::npos) return {text.size(), false};  // skipped in any case
      action_state_ = ActionState::ParamName;
      return {q + 1, true};
    }
    case ActionState::RawParams:
      return handle_raw_params(text, settings, outputs);
  }
  return {};
}

ActionReader::Step ActionReader::handle_before_tool(std::string_view text, bool look_for_id) {
  const std::optional<RegexMatch> key = (look_for_id ? tool_call_id_regex() : tool_name_regex()).search(text);
  if (key) {
    found_tool_key(look_for_id);
    return {key->end, true};
  }
  // A key that only whitespace follows may still become a match; text before a key is skipped.
  static constexpr std::string_view kIdKeys[] = {kIdKey, kShortIdKey};
  static constexpr std::string_view kNameKeys[] = {kNameKey};
  for (const std::string_view literal : look_for_id ? std::span<const std::string_view>(kIdKeys)
                                                    : std::span<const std::string_view>(kNameKeys)) {
    const std::size_t at = text.rfind(literal);
    work_meter::add(text.size());
    if (at == std::string_view::npos) continue;
    const std::size_t end = at + literal.size();
    if (end + leading_pattern_space(text.substr(end)) == text.size()) {
      key_tail_ = KeyTail::Quote;
      return {end, true};
    }
  }
  std::size_t partial = partial_suffix_length(text, look_for_id ? kIdKey : kNameKey);
  if (look_for_id) partial = std::max(partial, partial_suffix_length(text, kShortIdKey));
  return {text.size() - partial, false};
}

void ActionReader::found_tool_key(bool id) {
  trim_value_start_ = true;
  action_state_ = id ? ActionState::ToolCallId : ActionState::ToolName;
}

ActionReader::Step ActionReader::handle_after_tool_name(std::string_view text,
                                                        const FilterSettings& settings) {
  // A parameters key counts only before the first '}': one further on may belong to the next
  // call, after an empty parameters object of this one.
  const std::size_t brace = work_meter::find(text, '}');
  const std::string_view own = text.substr(0, brace);
  if (const std::optional<RegexMatch> params = param_regex().search(own)) {
    if (settings.stream_processed_params) {
      action_state_ = ActionState::ParamName;
      return {params->end, true};
    }
    action_state_ = ActionState::RawParams;
    // The same key, read up to its opening brace. (A search from the start of the text could
    // find an earlier parameters key that is no object and make the result depend on the split.)
    return {raw_param_regex().search(own, params->start).value_or(*params).end, true};
  }
  if (brace != std::string_view::npos) {
    action_param_name_.clear();
    end_call();
    return {brace, true};  // the brace itself is left for the search of the next call
  }
  // A key followed by whitespace and at most an opening brace may still become a match.
  const std::size_t at = text.rfind(kParamsKey);
  work_meter::add(text.size());
  if (at != std::string_view::npos) {
    const std::size_t end = at + kParamsKey.size();
    std::size_t rest = end + leading_pattern_space(text.substr(end));
    if (rest < text.size() && text[rest] == '{') rest += 1 + leading_pattern_space(text.substr(rest + 1));
    if (rest == text.size()) {
      key_tail_ = KeyTail::Brace;
      return {end, true};
    }
  }
  return {text.size() - partial_suffix_length(text, kParamsKey), false};
}

// Reads on after a key whose match was cut short by the end of an earlier text: whitespace, an
// opening brace where the pattern has one, then the opening quote. The whitespace is consumed as
// it arrives, so a long run of it is read once.
ActionReader::Step ActionReader::continue_key(std::string_view text, const FilterSettings& settings,
                                              Outputs& outputs) {
  std::size_t i = 0;
  while (true) {
    const std::size_t space = leading_pattern_space(text.substr(i));
    if (key_tail_ == KeyTail::BraceQuote) raw_params_head_.append(text.substr(i, space));
    i += space;
    if (i == text.size()) return {i, false};
    if (key_tail_ != KeyTail::Brace || text[i] != '{') break;
    key_tail_ = KeyTail::BraceQuote;
    raw_params_head_.assign(1, '{');
    ++i;
  }
  const bool matched = text[i] == '"' && key_tail_ != KeyTail::Brace;
  key_tail_ = KeyTail::None;
  std::string head = std::move(raw_params_head_);
  raw_params_head_.clear();
  if (!matched) return {i, true};  // not a match after all: the search goes on from here
  if (action_state_ != ActionState::AfterToolName) {
    found_tool_key(action_state_ != ActionState::AfterToolCallId && settings.expect_tool_call_id);
    return {i + 1, true};
  }
  if (settings.stream_processed_params) {
    action_state_ = ActionState::ParamName;
    return {i + 1, true};
  }
  // The raw parameters start at the brace; '{' and whitespace cannot complete them.
  action_state_ = ActionState::RawParams;
  handle_raw_params(head, settings, outputs);
  return {i, true};
}

ActionReader::Step ActionReader::handle_raw_params(std::string_view text, const FilterSettings& settings,
                                                   Outputs& outputs) {
  const std::optional<std::size_t> end = partial_json_.find_completion(text);
  std::string escaped;
  // Escaped first, so that a newline inside a string starts no line whose indentation is dropped.
  send_raw_param_chunk_without_indentation(read_json(text.substr(0, end.value_or(text.size())), escaped), settings,
                                           outputs);
  if (!end) return {text.size(), false};
  partial_json_.reset();
  end_call();
  return {*end, true};
}

std::string_view ActionReader::read_json(std::string_view piece, std::string& escaped) const {
  if (partial_json_.raw_controls().empty()) return piece;
  append_with_controls_escaped(escaped, piece, partial_json_.raw_controls());
  return escaped;
}

// An unfinished id or name is consumed and kept, so that a long one is read once. No piece ends
// with a backslash, so a quote at the start of the next text is not escaped from this one.
ActionReader::Step ActionReader::hold_string(std::string_view text) {
  partial_string_.append(text);
  return {text.size(), false};
}

std::string ActionReader::take_string(std::string_view rest) {
  std::string whole = std::move(partial_string_);
  partial_string_.clear();
  whole.append(rest);
  return whole;
}

void ActionReader::end_call() {
  ++action_tool_index_;
  action_state_ = ActionState::AfterTool;
}

FilterOutput ActionReader::tool_call_output(FilterToolCallDelta delta) const {
  delta.index = action_tool_index_;
  FilterOutput out;
  out.tool_call_delta = std::move(delta);
  return out;
}

void ActionReader::send_tool_call_id_chunk(std::string_view id, const FilterSettings& settings,
                                           Outputs& outputs) const {
  if (id.empty() || !settings.stream_tool_actions) return;
  FilterToolCallDelta delta;
  delta.id = std::string(id);
  outputs.push_back(tool_call_output(std::move(delta)));
}

void ActionReader::send_tool_name_chunk(std::string_view name, const FilterSettings& settings,
                                        Outputs& outputs) const {
  if (name.empty() || !settings.stream_tool_actions) return;
  FilterToolCallDelta delta;
  delta.name = std::string(name);
  outputs.push_back(tool_call_output(std::move(delta)));
}

// Drops up to 8 whitespace characters at the start of each line, counted across pieces, so that
// the model's pretty-printing indentation does not reach the arguments text.
void ActionReader::send_raw_param_chunk_without_indentation(std::string_view piece,
                                                            const FilterSettings& settings,
                                                            Outputs& outputs) {
  constexpr std::size_t kMaxIndent = 8;
  std::string kept;
  kept.reserve(piece.size());
  std::size_t i = 0;
  while (i < piece.size()) {
    if (raw_line_has_text_) {
      const std::size_t newline = work_meter::find(piece, '\n', i);
      if (newline == std::string_view::npos) {
        kept.append(piece.substr(i));
        break;
      }
      kept.append(piece.substr(i, newline - i));
      i = newline;
    }
    if (piece[i] == '\n') {
      kept.push_back('\n');
      raw_indent_dropped_ = 0;
      raw_line_has_text_ = false;
      ++i;
      continue;
    }
    const std::size_t len = utf8_char_length(piece, i);
    const std::string_view c = piece.substr(i, len);
    i += len;
    if (utf8::leading_whitespace_bytes(c) != len) {
      raw_line_has_text_ = true;
      kept.append(c);
    } else if (raw_indent_dropped_ < kMaxIndent) {
      ++raw_indent_dropped_;
    } else {
      kept.append(c);
    }
  }
  if (kept.empty() || !settings.stream_tool_actions) return;
  FilterToolCallDelta delta;
  delta.raw_param_delta = std::move(kept);
  outputs.push_back(tool_call_output(std::move(delta)));
}

}  // namespace orvane_tavrin::parsing
