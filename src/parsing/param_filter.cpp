// The processed-parameter half of the JSON tool-call reader: parameter names and the pieces of
// their values as the text arrives.
#include "parsing/param_filter.h"

#include <utility>

#include "parsing/action_filter.h"
#include "parsing/utf8.h"

namespace orvane_tavrin::parsing {

void ActionReader::send_param_name_chunk(std::string_view name, const FilterSettings& settings, Outputs& outputs) {
  if (name.empty() || !settings.stream_tool_actions) return;
  action_param_name_ = std::string(name);
  FilterToolCallDelta delta;
  delta.param_delta = FilterToolParameter{action_param_name_, ""};  // opens the parameter
  outputs.push_back(tool_call_output(std::move(delta)));
}

// Emits the piece without its trailing whitespace (and without its leading whitespace at the start
// of a value) and returns how many bytes it consumed. Trailing whitespace is not consumed but
// presented again in front of the next text: it may lie inside a string, and dropping it would
// make the value depend on where the output was split.
std::size_t ActionReader::send_param_value_chunk(std::string_view piece, const FilterSettings& settings,
                                                 Outputs& outputs) {
  const std::size_t end = piece.size() - utf8::trailing_whitespace_bytes(piece);
  const std::size_t start = trim_value_start_ ? utf8::leading_whitespace_bytes(piece.substr(0, end)) : 0;
  if (start == end || !settings.stream_tool_actions) return 0;
  trim_value_start_ = false;
  FilterToolCallDelta delta;
  delta.param_delta = FilterToolParameter{action_param_name_, std::string(piece.substr(start, end - start))};
  outputs.push_back(tool_call_output(std::move(delta)));
  return end;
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
  const std::size_t first = utf8::leading_whitespace_bytes(text);
  if (first == text.size()) return {};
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
  return {0, true};  // the new state's handler reads the whole text, leading whitespace included
}

ActionReader::Step ActionReader::handle_param_value_complex_type(std::string_view text,
                                                                 const FilterSettings& settings, Outputs& outputs) {
  if (!settings.stream_tool_actions) {
    // Nothing is emitted, so nothing is consumed before the value completes: look ahead only.
    JsonValueScanner probe = partial_json_;
    const std::optional<std::size_t> end = probe.find_completion(text);
    if (!end) return {};
    partial_json_.reset();
    param_value_state_ = ParamValueState::End;
    return {*end, true};
  }
  // A string, array or object completes at its closing character, never in trailing whitespace,
  // which stays pending; so only the part that will be consumed is read into the value.
  const std::string_view body = text.substr(0, text.size() - utf8::trailing_whitespace_bytes(text));
  if (body.empty()) return {};
  const std::optional<std::size_t> end = partial_json_.find_completion(body);
  if (!end) return {send_param_value_chunk(body, settings, outputs), false};
  partial_json_.reset();
  param_value_state_ = ParamValueState::End;
  send_param_value_chunk(text.substr(0, *end), settings, outputs);
  return {*end, true};
}

ActionReader::Step ActionReader::handle_param_value_basic_type(std::string_view text, const FilterSettings& settings,
                                                               Outputs& outputs) {
  const std::size_t end = text.find_first_of(",}");
  if (end == std::string_view::npos) return {send_param_value_chunk(text, settings, outputs), false};
  send_param_value_chunk(text.substr(0, end), settings, outputs);
  param_value_state_ = ParamValueState::End;
  return {end, true};
}

ActionReader::Step ActionReader::handle_param_value_end_type(std::string_view text) {
  const std::size_t at = utf8::leading_whitespace_bytes(text);
  if (at == text.size()) return {};
  trim_value_start_ = true;
  param_value_state_ = ParamValueState::Beginning;
  partial_json_.reset();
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
