// Reader of JSON tool-call lists (Vorn 3 and Vorn 4 tool calls): a JSON list of objects with the
// keys "tool_call_id", "tool_name" and "parameters", read incrementally by following keys, quotes,
// braces and commas rather than by parsing the JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/json_value_scanner.h"
#include "parsing/options.h"
#include "parsing/param_filter.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

enum class ActionState : std::uint8_t {
  Start = 0,
  ToolCallId = 1,
  AfterToolCallId = 2,
  ToolName = 3,
  AfterToolName = 4,
  ParamName = 5,
  ParamValue = 6,
  AfterTool = 7,
  AfterParamName = 8,
  BeforeParamName = 9,
  RawParams = 10,
};

// State of the JSON tool-call reader; it lives for the whole stream, across tool-action sections,
// so a section that ends inside a call is continued by the next one and indices keep counting.
class ActionReader {
 public:
  // Reads the pending tool-action text (valid UTF-8, as the filter hands it over). The bytes not
  // consumed are presented again, followed by newer text, on the next call.
  ModeResult parse_actions(std::string_view text, const FilterSettings& settings);

  // The text the reader left unconsumed was dropped: the next text does not begin with it.
  void forget_scan() { held_ = {}; }

  ActionState state() const { return action_state_; }
  ParamValueState param_value_state() const { return param_value_state_; }
  std::size_t tool_index() const { return action_tool_index_; }

 private:
  // One transition: `length` bytes of the text handled; with `proceed` the reader goes on with the
  // rest in its new state, otherwise it stops and `length` more bytes count as consumed.
  struct Step {
    std::size_t length = 0;
    bool proceed = false;
  };
  using Outputs = std::vector<FilterOutput>;

  Step step(std::string_view text, const FilterSettings& settings, Outputs& outputs);
  Step handle_before_tool(std::string_view text, bool look_for_id);
  void found_tool_key(bool id);
  Step handle_after_tool_name(std::string_view text, const FilterSettings& settings);
  Step continue_key(std::string_view text, const FilterSettings& settings, Outputs& outputs);
  Step handle_raw_params(std::string_view text, const FilterSettings& settings, Outputs& outputs);
  // `piece`, the start of the text partial_json_ has just read, as it is handed on: with the control
  // characters read raw inside strings escaped (in `escaped` when there are any).
  std::string_view read_json(std::string_view piece, std::string& escaped) const;
  void end_call();
  Step hold_string(std::string_view text);
  std::string take_string(std::string_view rest);
  // An output carrying one piece of the current call.
  FilterOutput tool_call_output(FilterToolCallDelta delta) const;

  void send_tool_call_id_chunk(std::string_view id, const FilterSettings& settings, Outputs& outputs) const;
  void send_tool_name_chunk(std::string_view name, const FilterSettings& settings, Outputs& outputs) const;
  void send_raw_param_chunk_without_indentation(std::string_view piece, const FilterSettings& settings,
                                                Outputs& outputs);

  // Processed parameters (param_filter.cpp).
  void send_param_name_chunk(std::string_view name, const FilterSettings& settings, Outputs& outputs);
  void send_param_value_chunk(std::string_view piece, const FilterSettings& settings, Outputs& outputs);
  void send_continued_value_piece(std::string_view text, const FilterSettings& settings, Outputs& outputs);
  void send_last_value_piece(std::string_view text, const FilterSettings& settings, Outputs& outputs);
  Step handle_param_value(std::string_view text, const FilterSettings& settings, Outputs& outputs);
  Step handle_param_value_beginning(std::string_view text);
  Step handle_param_value_complex_type(std::string_view text, const FilterSettings& settings,
                                       Outputs& outputs);
  Step handle_param_value_basic_type(std::string_view text, const FilterSettings& settings, Outputs& outputs);
  Step handle_param_value_end_type(std::string_view text);

  // A key whose pattern the text ended inside of: what must still follow it.
  enum class KeyTail : std::uint8_t {
    None,
    Quote,       // whitespace, then '"' (id and name keys)
    Brace,       // whitespace, then '{' (the parameters key)
    BraceQuote,  // after that brace: whitespace, then '"'
  };

  // What the last call left unconsumed, which begins the next text: its length, and how many
  // backslashes end it.
  struct HeldTail {
    std::size_t text_bytes = 0;
    std::size_t backslashes = 0;
  };
  HeldTail held_;
  std::string action_param_name_;
  // The part of an id, name or parameter name read so far: it is emitted whole at its closing quote.
  std::string partial_string_;
  // Whitespace that ended the last piece of a string, array or object value, sent in front of the
  // next piece.
  std::string held_value_space_;
  KeyTail key_tail_ = KeyTail::None;
  std::string raw_params_head_;  // the brace and whitespace read under KeyTail::BraceQuote
  // What has been read of the value being completed (a string, array or object parameter value,
  // or the whole raw parameters object): the scanner stands for the JSON text received so far.
  JsonValueScanner partial_json_;
  std::size_t action_tool_index_ = 0;
  bool trim_value_start_ = false;
  ParamValueState param_value_state_ = ParamValueState::Beginning;
  ActionState action_state_ = ActionState::Start;
  std::size_t raw_indent_dropped_ = 0;
  bool raw_line_has_text_ = false;
};

}  // namespace orvane_tavrin::parsing
