/*
 * Builds the configuration of one streaming filter. Chainable setters each change a field of
 * FilterOptions and return the same object. Presets set a group of settings and an initial mode,
 * then erase and insert entries in the special-token map that sends matched text to a FilterMode.
 * Presets only edit that map, so tokens left by earlier calls stay unless a later call erases or
 * reassigns them. The order of calls therefore decides the result: no_tools before vrn5 is undone
 * by vrn5's inserts, while no_tools after vrn5 removes them.
 */
#include "parsing/options.h"

#include <initializer_list>
#include <utility>

namespace orvane_tavrin::parsing {
namespace {

using TokenEntry = std::pair<const char*, FilterMode>;

// Erasing a token that is absent does nothing, so presets can remove tokens without knowing which
// earlier calls added them.
void remove_tokens(TokenMap& map, std::initializer_list<const char*> tokens) {
  for (const char* token : tokens) map.erase(token);
}

// Inserting a key that exists replaces its mode.
void insert_tokens(TokenMap& map, std::initializer_list<TokenEntry> tokens) {
  for (const auto& [token, mode] : tokens) map.insert_or_assign(token, mode);
}

// These are the JSON action tags and the quix tool-call tags: vrn3 and vrn4 keep the first pair
// and drop the second, vrn5 does the reverse, and no_tools drops all four.
constexpr const char* kStartAction = "<|START_ACTION|>";
constexpr const char* kEndAction = "<|END_ACTION|>";
constexpr const char* kQuixOpen = "<quix:tool_calls>";
constexpr const char* kQuixClose = "</quix:tool_calls>";

// Fields shared by the Vorn 3 and Vorn 4 presets.
void set_json_action_fields(FilterOptions& o) {
  // Both quix flags are switched off here, so applying vrn3 or vrn4 after vrn5 or quix_nested_xml
  // turns quix reading back off.
  o.settings.right_trimmed = true;
  o.settings.stream_tool_actions = true;
  o.settings.expect_tool_call_id = true;
  o.settings.vrn3_citations = true;
  o.settings.xml_text_decode = true;
  o.settings.quix_tool_calls = false;
  o.settings.quix_nested = false;
}

}  // namespace

// Replaces the default of 1; the value is stored unchecked, zero included.
FilterOptions& FilterOptions::with_chunk_size(std::size_t size) {
  settings.chunk_size = size;
  return *this;
}
FilterOptions& FilterOptions::with_left_trimmed() {
  settings.left_trimmed = true;
  return *this;
}
FilterOptions& FilterOptions::with_right_trimmed() {
  settings.right_trimmed = true;
  return *this;
}
// Replaces any earlier list rather than appending to it.
FilterOptions& FilterOptions::with_inclusive_stops(std::vector<std::string> stops) {
  inclusive_stops = std::move(stops);
  return *this;
}
FilterOptions& FilterOptions::with_exclusive_stops(std::vector<std::string> stops) {
  exclusive_stops = std::move(stops);
  return *this;
}
FilterOptions& FilterOptions::with_stream_non_grounded_answer() {
  settings.stream_non_grounded_answer = true;
  return *this;
}
FilterOptions& FilterOptions::with_stream_tool_actions() {
  settings.stream_tool_actions = true;
  return *this;
}
FilterOptions& FilterOptions::with_stream_processed_params() {
  settings.stream_processed_params = true;
  return *this;
}
FilterOptions& FilterOptions::quix_no_xml_text_decode() {
  settings.xml_text_decode = false;
  return *this;
}
// Turns decoding off along with turning nesting on; vrn3, vrn4 and vrn5 reset both fields, so this
// must be called after a preset to take effect.
FilterOptions& FilterOptions::quix_nested_xml() {
  settings.quix_nested = true;
  settings.xml_text_decode = false;
  return *this;
}
FilterOptions& FilterOptions::remove_token(const std::string& token) {
  special_tokens.erase(token);
  return *this;
}
// Removes both tool tag pairs whichever preset added them; a preset called afterwards inserts its
// own pair again.
FilterOptions& FilterOptions::no_tools() {
  remove_tokens(special_tokens, {kStartAction, kEndAction, kQuixOpen, kQuixClose});
  return *this;
}
FilterOptions& FilterOptions::start_in_answer() {
  initial_mode = FilterMode::GroundedAnswer;
  return *this;
}

// Starts in Ignore until a heading token such as "Answer:" switches the mode; right trimming is
// forced on, as in every preset.
FilterOptions& FilterOptions::handle_rag() {
  settings.right_trimmed = true;
  initial_mode = FilterMode::Ignore;
  insert_tokens(special_tokens, {{"Grounded answer:", FilterMode::GroundedAnswer}, {"Answer:", FilterMode::Answer}});
  return *this;
}

FilterOptions& FilterOptions::handle_multi_hop() {
  settings.right_trimmed = true;
  initial_mode = FilterMode::Ignore;
  // Plan and Reflection both map to Thinking and the two document headings to Ignore; the rag
  // headings are inserted here too, so this works without handle_rag.
  insert_tokens(special_tokens, {{"Grounded answer:", FilterMode::GroundedAnswer},
                                 {"Answer:", FilterMode::Answer},
                                 {"Plan:", FilterMode::Thinking},
                                 {"Reflection:", FilterMode::Thinking},
                                 {"Action:", FilterMode::ToolAction},
                                 {"Relevant Documents:", FilterMode::Ignore},
                                 {"Cited Documents:", FilterMode::Ignore}});
  return *this;
}

FilterOptions& FilterOptions::handle_search_query() {
  settings.right_trimmed = true;
  initial_mode = FilterMode::Ignore;
  // Both "|||" and a newline map to NextSearchQuery, so either one separates a query from the next
  // after "Search:".
  insert_tokens(special_tokens, {{"Search:", FilterMode::SearchQuery},
                                 {"|||", FilterMode::NextSearchQuery},
                                 {"\n", FilterMode::NextSearchQuery}});
  return *this;
}

// Starts in GroundedAnswer, so text before any tag counts as answer text; END_THINKING also
// returns to GroundedAnswer.
FilterOptions& FilterOptions::vrn3() {
  set_json_action_fields(*this);
  initial_mode = FilterMode::GroundedAnswer;
  remove_tokens(special_tokens, {kQuixOpen, kQuixClose});
  insert_tokens(special_tokens, {{"<|START_RESPONSE|>", FilterMode::GroundedAnswer},
                                 {"<|END_RESPONSE|>", FilterMode::Ignore},
                                 {"<|START_THINKING|>", FilterMode::Thinking},
                                 {"<|END_THINKING|>", FilterMode::GroundedAnswer},
                                 {kStartAction, FilterMode::ToolAction},
                                 {kEndAction, FilterMode::Ignore}});
  return *this;
}

FilterOptions& FilterOptions::vrn4() {
  set_json_action_fields(*this);
  // Unlike vrn3, this starts in Thinking and maps the TEXT and RESPONSE tag pairs to the same
  // modes.
  initial_mode = FilterMode::Thinking;
  remove_tokens(special_tokens, {kQuixOpen, kQuixClose});
  insert_tokens(special_tokens, {{"<|START_TEXT|>", FilterMode::GroundedAnswer},
                                 {"<|END_TEXT|>", FilterMode::Ignore},
                                 {"<|START_THINKING|>", FilterMode::Thinking},
                                 {"<|END_THINKING|>", FilterMode::GroundedAnswer},
                                 {kStartAction, FilterMode::ToolAction},
                                 {kEndAction, FilterMode::Ignore},
                                 {"<|START_RESPONSE|>", FilterMode::GroundedAnswer},
                                 {"<|END_RESPONSE|>", FilterMode::Ignore}});
  return *this;
}

FilterOptions& FilterOptions::vrn5() {
  // Sets every field that set_json_action_fields touches, but with quix_tool_calls true, and swaps
  // the JSON action tags for the quix tags. For example, vrn3 then vrn5 leaves the quix pair and
  // no START_ACTION entry.
  settings.right_trimmed = true;
  initial_mode = FilterMode::Thinking;
  settings.stream_tool_actions = true;
  settings.expect_tool_call_id = true;
  settings.vrn3_citations = true;
  settings.quix_tool_calls = true;
  settings.xml_text_decode = true;
  settings.quix_nested = false;
  remove_tokens(special_tokens, {kStartAction, kEndAction});
  insert_tokens(special_tokens, {{"<|START_TEXT|>", FilterMode::GroundedAnswer},
                                 {"<|END_TEXT|>", FilterMode::Ignore},
                                 {"<|START_THINKING|>", FilterMode::Thinking},
                                 {"<|END_THINKING|>", FilterMode::GroundedAnswer},
                                 {kQuixOpen, FilterMode::ToolAction},
                                 {kQuixClose, FilterMode::Ignore},
                                 {"<|START_RESPONSE|>", FilterMode::GroundedAnswer},
                                 {"<|END_RESPONSE|>", FilterMode::Ignore}});
  return *this;
}

}  // namespace orvane_tavrin::parsing
