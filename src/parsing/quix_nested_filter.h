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
#include "parsing/raw_controls.h"
#include "parsing/token_search.h"
#include "parsing/types.h"

namespace orvane_tavrin::parsing {

namespace detail {
struct TagSpan;

// How far a possible tag that starts at a '<' has got through its pattern: `<\s*KEYWORD\s+[^>]*>`
// for an open tag, `</\s*KEYWORD\s*>` for a close tag (the patterns of the nested reader, with
// `\s` as the regular expressions read it). Read piece by piece as text arrives, it says when the
// tag is complete and when a character rules it out, so that the text before it can be passed over.
class TagProgress {
 public:
  enum class Outcome : std::uint8_t { Unfinished, Complete, RuledOut };
  struct Result {
    Outcome outcome = Outcome::Unfinished;
    std::size_t at = 0;  // Complete: just past the '>'; RuledOut: the character that does not fit
  };

  // An empty keyword: that kind of tag is not looked for.
  TagProgress(std::string_view open_keyword, std::string_view close_keyword)
      : open_keyword_(open_keyword), close_keyword_(close_keyword) {}

  // Reads `text` from `from`: the tag's '<' the first time, afterwards the end of the text read
  // before (which the text must begin with).
  Result read(std::string_view text, std::size_t from);

 private:
  Result advance(std::string_view text, std::size_t at);

  enum class Phase : std::uint8_t { Start, AfterLt, BeforeKeyword, Keyword, AfterKeyword, Attributes };
  std::string_view open_keyword_;
  std::string_view close_keyword_;
  Phase phase_ = Phase::Start;
  bool closing_ = false;
  std::size_t keyword_matched_ = 0;
};

// Where a leaf's close tag is in a text searched from `from` (no close tag starts before it), and
// for a Partial how far that beginning of a tag got.
struct LeafClose {
  SpecialTokenMatch match;
  std::optional<TagProgress> progress;
};
LeafClose find_leaf_close(std::string_view text, std::size_t from);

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

  // The text left unconsumed was dropped: what the reader knows about it no longer applies.
  void forget_scan() { held_tag_.reset(); }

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

  // The tags a state waits for, each by its keyword (empty: not looked for).
  struct AwaitedTags {
    std::string_view open_keyword;
    std::string_view close_keyword;
  };
  // Goes on with a tag the last call left unfinished at the start of the text. False while it is
  // still unfinished; otherwise the search for tags goes on from the scan position.
  bool resume_held_tag(Scan& scan);
  // No awaited tag is complete in the rest of the text: the text up to a tag that more text could
  // still complete is passed over, and that tag waits.
  bool wait_for_unfinished_tag(Scan& scan, AwaitedTags awaited);
  // Where the current leaf's text ends in the rest of the text: its close tag, or a beginning of
  // one at the end.
  detail::LeafClose find_leaf_end(Scan& scan);
  void hold_tag(const Scan& scan, std::size_t tag_start, const detail::TagProgress& progress);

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
  JsonStringControls leaf_json_;  // the text of a json leaf

  // A possible tag in the text left unconsumed, not yet complete or ruled out: where it starts and
  // how much of that text was read, so that a long tag is read once however many writes it spans.
  struct HeldTag {
    std::size_t start = 0;
    std::size_t checked = 0;
    detail::TagProgress progress;
  };
  std::optional<HeldTag> held_tag_;
};

}  // namespace orvane_tavrin::parsing
