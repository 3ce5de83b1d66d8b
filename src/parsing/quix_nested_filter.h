// Reader of nested quix markup: each parameter of a `quix:tool_call` is a tree of `quix:value`
// elements (typed "dict", "list", "json" or a raw string), rebuilt as JSON while it streams in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/options.h"
#include "parsing/token_search.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

namespace detail {
struct TagSpan;
}  // namespace detail

enum class NestedState : std::uint8_t {
  JsonLeaf = 0,
  StringLeaf = 1,
  NestedOutsideToolCall = 2,
  NestedInToolCall = 3,
  InContainer = 4,
};

struct QuixNestedContainer {
  enum class Kind : std::uint8_t { Root = 0, Dict = 1, List = 2 };
  Kind kind = Kind::Root;
  // Root: `has_members`, a member (and so the opening brace) has begun.
  // Dict and List: `awaiting_first`, no member or element has begun yet.
  bool flag = false;
};

// Where the close tag of a leaf value is: Full with the tag text and its start; Partial when the
// text ends in a beginning of one ("<", "</ quix:va", ...), at that beginning; otherwise None.
SpecialTokenMatch find_leaf_value_close(std::string_view text);

// State of the nested reader; like the flat reader it lives for the whole stream.
class QuixNestedReader {
 public:
  // Same contract as QuixReader::parse_quix_actions: valid UTF-8 in, outputs and a consumed count out.
  ModeResult parse_quix_nested_actions(std::string_view text, const FilterSettings& settings);

  NestedState state() const { return nested_state_; }
  std::size_t tool_index() const { return nested_tool_index_; }
  std::size_t depth() const { return nested_stack_.size(); }

 private:
  struct Scan;
  // Each step reads from the scan position; false when the text ends before the next tag does.
  bool read_outside_tool_call(Scan& scan);
  bool read_in_tool_call(Scan& scan);
  bool read_in_container(Scan& scan);
  bool read_leaf(Scan& scan);
  void handle_nested_open_value(Scan& scan, const detail::TagSpan& tag);

  // The JSON text that introduces the next member or element of the top container.
  struct Entry {
    std::vector<FilterOutput> outputs;
    std::string prefix;
  };
  Entry begin_nested_entry(const std::optional<std::string>& name, const FilterSettings& settings);
  void emit_nested_leaf_open(Scan& scan, const std::optional<std::string>& name, bool is_string);
  void emit_nested_container_open(Scan& scan, const std::optional<std::string>& name,
                                  std::string_view bracket);
  void emit_nested_stream_delta(Scan& scan, std::string piece);
  // The state after a value closes: back in the enclosing container, or at parameter level.
  NestedState state_after_value() const;

  std::vector<QuixNestedContainer> nested_stack_;
  std::string nested_param_name_;
  std::size_t nested_tool_index_ = 0;
  NestedState nested_state_ = NestedState::NestedOutsideToolCall;
  bool leaf_has_text_ = false;
};

}  // namespace orvane_tavrin::parsing
