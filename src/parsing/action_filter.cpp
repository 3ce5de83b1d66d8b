#include "parsing/action_filter.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "parsing/regex.h"
#include "parsing/utf8.h"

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
  for (std::size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', q + 1)) {
    std::size_t backslashes = 0;
    while (backslashes < q && text[q - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return q;
  }
  return std::nullopt;
}

std::size_t utf8_char_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(len, text.size() - i);
}

}  // namespace

ModeResult ActionReader::parse_actions(std::string_view text, const FilterSettings& settings) {
  if (utf8::is_valid(text)) return read(text, settings);
  // The filter hands over valid text; any other caller's bytes are read as the filter would.
  const std::string decoded = utf8::decode_lossy(text);
  ModeResult result = read(decoded, settings);
  result.consumed = utf8::original_offset(text, result.consumed);
  return result;
}

ModeResult ActionReader::read(std::string_view text, const FilterSettings& settings) {
  ModeResult result;
  // A final backslash waits for the character it escapes, so that both are judged together.
  if (text.empty() || text.back() == '\\') return result;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Step step = this->step(text.substr(pos), settings, result.outputs);
    pos += step.length;
    if (!step.proceed) break;
  }
  result.consumed = pos;
  return result;
}

ActionReader::Step ActionReader::step(std::string_view text, const FilterSettings& settings, Outputs& outputs) {
  switch (action_state_) {
    case ActionState::Start:
    case ActionState::AfterTool:
      return handle_before_tool(text, settings.expect_tool_call_id);
    case ActionState::ToolCallId: {
      // Ids and names are emitted whole, never in pieces.
      const std::optional<std::size_t> q = closing_quote(text);
      if (!q) return {};
      send_tool_call_id_chunk(text.substr(0, *q), settings, outputs);
      action_state_ = ActionState::AfterToolCallId;
      return {*q + 1, true};
    }
    case ActionState::AfterToolCallId:
      return handle_before_tool(text, false);
    case ActionState::ToolName: {
      const std::optional<std::size_t> q = closing_quote(text);
      if (!q) return {};
      send_tool_name_chunk(text.substr(0, *q), settings, outputs);
      action_state_ = ActionState::AfterToolName;
      return {*q + 1, true};
    }
    case ActionState::AfterToolName:
      return handle_after_tool_name(text, settings);
    case ActionState::ParamName: {
      const std::optional<std::size_t> q = closing_quote(text);
      if (!q) return {};
      send_param_name_chunk(text.substr(0, *q), settings, outputs);
      action_state_ = ActionState::AfterParamName;
      return {*q + 1, true};
    }
    case ActionState::AfterParamName: {
      const std::optional<RegexMatch> colon = param_name_regex().search(text);
      if (!colon) return {};
      action_state_ = ActionState::ParamValue;
      return {colon->end, true};
    }
    case ActionState::ParamValue:
      return handle_param_value(text, settings, outputs);
    case ActionState::BeforeParamName: {
      const std::size_t q = text.find('"');
      if (q == std::string_view::npos) return {};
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
  if (!key) return {};
  trim_value_start_ = true;
  action_state_ = look_for_id ? ActionState::ToolCallId : ActionState::ToolName;
  return {key->end, true};
}

ActionReader::Step ActionReader::handle_after_tool_name(std::string_view text, const FilterSettings& settings) {
  // A parameters key counts only before the first '}': one further on may belong to the next
  // call, after an empty parameters object of this one.
  const std::size_t brace = text.find('}');
  const std::string_view own = text.substr(0, brace);
  if (const std::optional<RegexMatch> params = param_regex().search(own)) {
    if (settings.stream_processed_params) {
      action_state_ = ActionState::ParamName;
      return {params->end, true};
    }
    action_state_ = ActionState::RawParams;
    // It matches wherever the stricter pattern does.
    return {raw_param_regex().search(own).value_or(*params).end, true};
  }
  if (brace == std::string_view::npos) return {};
  action_param_name_.clear();
  end_call();
  return {brace, true};  // the brace itself is left for the search of the next call
}

ActionReader::Step ActionReader::handle_raw_params(std::string_view text, const FilterSettings& settings,
                                                   Outputs& outputs) {
  const std::optional<std::size_t> end = partial_json_.find_completion(text);
  if (!end) {
    send_raw_param_chunk_without_indentation(text, settings, outputs);
    return {text.size(), false};
  }
  send_raw_param_chunk_without_indentation(text.substr(0, *end), settings, outputs);
  partial_json_.reset();
  end_call();
  return {*end, true};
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
void ActionReader::send_raw_param_chunk_without_indentation(std::string_view piece, const FilterSettings& settings,
                                                            Outputs& outputs) {
  constexpr std::size_t kMaxIndent = 8;
  std::string kept;
  kept.reserve(piece.size());
  std::size_t i = 0;
  while (i < piece.size()) {
    if (raw_line_has_text_) {
      const std::size_t newline = piece.find('\n', i);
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
