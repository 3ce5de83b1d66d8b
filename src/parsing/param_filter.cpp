// The processed-parameter half of the JSON tool-call reader: parameter names and the pieces of
// their values as the text arrives.
#include "parsing/param_filter.h"

#include <utility>

#include "parsing/action_filter.h"
#include "parsing/regex.h"
#include "encoding/utf8.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {

void ActionReader::send_param_name_chunk(std::string_view name, const FilterSettings& settings,
                                         Outputs& outputs) {
  if (name.empty() || !settings.stream_tool_actions) return;
  action_param_name_ = std::string(name);
  FilterToolCallDelta delta;
  delta.param_delta = FilterToolParameter{action_param_name_, ""};  // opens the parameter
  outputs.push_back(tool_call_output(std::move(delta)));
}

// Emits the piece without its trailing whitespace, and without its leading whitespace at the start
// of a value.
void ActionReader::send_param_value_chunk(std::string_view piece, const FilterSettings& settings,
                                          Outputs& outputs) {
  const std::size_t end = piece.size() - utf8::trailing_whitespace_bytes(piece);
  const std::size_t start = trim_value_start_ ? utf8::leading_whitespace_bytes(piece.substr(0, end)) : 0;
  if (start == end || !settings.stream_tool_actions) return;
  trim_value_start_ = false;
  FilterToolCallDelta delta;
  delta.param_delta = FilterToolParameter{action_param_name_, std::string(piece.substr(start, end - start))};
  outputs.push_back(tool_call_output(std::move(delta)));
}

ActionReader::Step ActionReader::handle_param_value(std::string_view text, const FilterSettings& settings,
                                                    Outputs& outputs) {
  switch (param_value_state_) {
    case ParamValueState::Beginning:
      return handle_param_value_beginning(text);
    case ParamValueState::Complex:
      return handle_param_value_complex_type(text, settings, outputs);
    case ParamValueState::Basic:
      return handle_param_value_basic_type(text, settings, outputs);
    case ParamValueState::End:
      return handle_param_value_end_type(text);
  }
  return {};
}

ActionReader::Step ActionReader::handle_param_value_beginning(std::string_view text) {
  // Whitespace before a value is never emitted, so it is consumed at once rather than presented
  // again with every write. It is the whitespace the colon's pattern skips when the value follows
  // in the same write, so it is not part of the value's JSON text either (some of it, such as a
  // vertical tab, would make that text invalid JSON).
  const std::size_t first = leading_pattern_space(text);
  if (first == text.size()) return {first, false};
  switch (text[first]) {
    case '"':
    case '[':
    case '{':
      param_value_state_ = ParamValueState::Complex;
      break;
    case ',':
    case '}':
      param_value_state_ = ParamValueState::End;
      break;
    default:
      param_value_state_ = ParamValueState::Basic;
      break;
  }
  return {first, true};
}

// Sends a value piece whose value goes on after it. Its trailing whitespace may lie inside the value
// (in a string, or a malformed literal), so it is held and sent in front of the next piece instead of
// being dropped: what comes out must not depend on where a write ended.
void ActionReader::send_continued_value_piece(std::string_view text, const FilterSettings& settings,
                                              Outputs& outputs) {
  const std::size_t body = text.size() - utf8::trailing_whitespace_bytes(text);
  if (body > 0) {
    send_param_value_chunk(held_value_space_ + std::string(text.substr(0, body)), settings, outputs);
    held_value_space_.clear();
  }
  held_value_space_.append(text.substr(body));
}

// Sends the last piece of a value, after what was held.
void ActionReader::send_last_value_piece(std::string_view text, const FilterSettings& settings, Outputs& outputs) {
  send_param_value_chunk(held_value_space_ + std::string(text), settings, outputs);
  held_value_space_.clear();
}

// A string, array or object value: pieces go out as they arrive until its JSON value is complete.
ActionReader::Step ActionReader::handle_param_value_complex_type(std::string_view text,
                                                                 const FilterSettings& settings,
                                                                 Outputs& outputs) {
  std::string escaped;
  if (const std::optional<std::size_t> end = partial_json_.find_completion(text)) {
    send_last_value_piece(read_json(text.substr(0, *end), escaped), settings, outputs);
    partial_json_.reset();
    param_value_state_ = ParamValueState::End;
    return {*end, true};
  }
  send_continued_value_piece(read_json(text, escaped), settings, outputs);
  return {text.size(), false};
}

// A number or literal: it ends at the next ',' or '}'; whitespace around it is not part of it.
ActionReader::Step ActionReader::handle_param_value_basic_type(std::string_view text,
                                                               const FilterSettings& settings,
                                                               Outputs& outputs) {
  const std::size_t end = text.find_first_of(",}");
  work_meter::add(end == std::string_view::npos ? text.size() : end + 1);
  if (end == std::string_view::npos) {
    send_continued_value_piece(text, settings, outputs);
    return {text.size(), false};
  }
  send_last_value_piece(text.substr(0, end), settings, outputs);
  param_value_state_ = ParamValueState::End;
  return {end, true};
}

ActionReader::Step ActionReader::handle_param_value_end_type(std::string_view text) {
  const std::size_t at = utf8::leading_whitespace_bytes(text);
  if (at == text.size()) return {at, false};
  trim_value_start_ = true;
  param_value_state_ = ParamValueState::Beginning;
  partial_json_.reset();
  held_value_space_.clear();
  action_param_name_.clear();
  if (text[at] == '}') {
    end_call();
  } else {
    // Normally ','; whatever it is, the parameter ends there.
    action_state_ = ActionState::BeforeParamName;
  }
  std::size_t after = at + 1;
  while (after < text.size() && !utf8::is_char_boundary(text, after)) ++after;
  return {after, true};
}

}  // namespace orvane_tavrin::parsing
