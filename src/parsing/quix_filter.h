// Reader of quix tool-call markup (Vorn 5 tool calls): `quix:tool_call` elements holding one
// `quix:tool_param` element per parameter, turned into tool-call deltas while they stream in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/options.h"
#include "parsing/quix_nested_filter.h"
#include "parsing/raw_controls.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

class Regex;

enum class QuixState : std::uint8_t {
  OutsideToolCall = 0,
  InToolCall = 1,
  InParam = 2,
};

// State of the quix reader; it lives for the whole stream, across tool-action sections, so a
// section cut short inside a call is continued by the next one.
class QuixReader {
 public:
  // Reads the pending tool-action text (valid UTF-8, as the filter hands it over); the bytes not
  // consumed are presented again, followed by newer text, on the next call. Hands everything to the
  // nested reader when `quix_nested` is set.
  ModeResult parse_quix_actions(std::string_view text, const FilterSettings& settings);

  // The text left unconsumed was dropped (the filter drops it at every special token): what the
  // reader knows about it no longer applies to the next text.
  void forget_scan() {
    held_tag_checked_ = 0;
    nested_reader_.forget_scan();
  }

  QuixState state() const { return quix_state_; }
  std::size_t tool_index() const { return quix_tool_index_; }

 private:
  struct Scan;
  // Each step reads from the scan position; false when the text ends before the next tag does.
  bool read_outside_tool_call(Scan& scan);
  bool read_in_tool_call(Scan& scan);
  bool read_param_text(Scan& scan);
  bool handle_quix_open_param(Scan& scan, std::size_t tag_start);
  void handle_quix_close_tool_call(Scan& scan, std::size_t tag_start);
  // The '>' that ends an open tag, searched past what an earlier call already covered.
  std::optional<std::size_t> open_tag_end(Scan& scan, std::size_t tag_start, std::size_t attrs_start);
  // Stops at an open tag still missing its '>'; the text before it is consumed.
  bool wait_for_tag_end(Scan& scan, std::size_t tag_start);

  std::string quix_param_name_;
  std::size_t quix_tool_index_ = 0;
  bool quix_param_is_string_ = false;
  JsonStringControls param_json_;  // the text of a parameter that is not string-typed, which is JSON
  bool quix_args_opened_ = false;
  QuixState quix_state_ = QuixState::OutsideToolCall;
  // When not 0, the text left unconsumed begins with an open tag of the current state that has no
  // '>' before this offset, so that a long tag is searched once however many writes it spans.
  std::size_t held_tag_checked_ = 0;

  QuixNestedReader nested_reader_;
};

namespace detail {

// One delta of tool call `index`; strings left empty carry nothing.
FilterOutput tool_call_output(std::size_t index, std::string id, std::string name,
                              std::string raw_param_delta);
FilterOutput tool_param_output(std::size_t index, std::string name, std::string value_delta);

struct TagSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The next occurrence of one tag, a fixed text or a pattern, at or after a position of one text. A
// search serves every later ask up to the occurrence it found, so a text holding many tags is
// scanned about once per tag kind rather than once per tag.
class NextTag {
 public:
  NextTag(std::string_view text, std::string_view literal) : text_(text), literal_(literal) {}
  NextTag(std::string_view text, const Regex& pattern) : text_(text), pattern_(&pattern) {}
  std::optional<TagSpan> at_or_after(std::size_t from);

 private:
  std::optional<TagSpan> search(std::size_t from);

  std::string_view text_;
  std::string_view literal_;
  const Regex* pattern_ = nullptr;
  std::optional<std::size_t> pattern_text_end_;  // just past the text's last '>'; found on first use
  bool searched_ = false;
  std::size_t searched_from_ = 0;
  std::optional<TagSpan> found_;
};

}  // namespace detail

}  // namespace orvane_tavrin::parsing
