/*
 * Tests FilterOptions: its defaults, the fixed FilterMode codes, the stop-list setters, and the
 * preset token maps and settings. It also checks how presets and switches combine in call order,
 * token removal, and start_in_answer. Filters built with new_filter and read back with aggregate
 * check the default pass-through and the precedence between stops and special tokens.
 */
#include "parsing/options.h"

#include <gtest/gtest.h>

#include "parsing/filter.h"

namespace orvane_tavrin::parsing {
namespace {

using M = FilterMode;

// With no special tokens, text that looks like a token passes through unchanged, and an empty
// write produces no output.
TEST(FilterOptions, DefaultsPassEverythingThroughAsPlainText) {
  const FilterOptions o;
  EXPECT_TRUE(o.special_tokens.empty());
  EXPECT_TRUE(o.inclusive_stops.empty() && o.exclusive_stops.empty());
  EXPECT_EQ(o.settings.chunk_size, 1u);
  EXPECT_TRUE(o.settings.xml_text_decode);
  EXPECT_FALSE(o.settings.left_trimmed || o.settings.right_trimmed || o.settings.stream_non_grounded_answer || o.settings.stream_tool_actions ||
               o.settings.stream_processed_params || o.settings.expect_tool_call_id || o.settings.vrn3_citations || o.settings.quix_tool_calls ||
               o.settings.quix_nested);
  EXPECT_EQ(o.initial_mode, M::PlainText);

  FilterImpl f = new_filter(o);
  EXPECT_EQ(aggregate(f.write_text("<|START_THINKING|> hi ")).content, "<|START_THINKING|> hi ");
  EXPECT_TRUE(f.write_text("").empty());
}

// Pins the numeric codes and the one-byte size, so reordering or widening FilterMode fails here.
TEST(FilterOptions, ModeCodes) {
  EXPECT_EQ(static_cast<int>(M::PlainText), 0);
  EXPECT_EQ(static_cast<int>(M::GroundedAnswer), 5);
  EXPECT_EQ(static_cast<int>(M::NextSearchQuery), 9);
  EXPECT_EQ(sizeof(M), 1u);
}

// Each with_*_stops call replaces its list, so only {"c"} survives.
TEST(FilterOptions, StopListsAreReplacedNotAppended) {
  FilterOptions o;
  o.with_inclusive_stops({"a", "b"}).with_inclusive_stops({"c"}).with_exclusive_stops({"x"});
  EXPECT_EQ(o.inclusive_stops, std::vector<std::string>{"c"});
  EXPECT_EQ(o.exclusive_stops, std::vector<std::string>{"x"});
}

TEST(FilterOptions, PresetTokenMaps) {
  const TokenMap vrn4 = {{"<|START_TEXT|>", M::GroundedAnswer},     {"<|END_TEXT|>", M::Ignore},
                         {"<|START_THINKING|>", M::Thinking},       {"<|END_THINKING|>", M::GroundedAnswer},
                         {"<|START_ACTION|>", M::ToolAction},       {"<|END_ACTION|>", M::Ignore},
                         {"<|START_RESPONSE|>", M::GroundedAnswer}, {"<|END_RESPONSE|>", M::Ignore}};
  EXPECT_EQ(FilterOptions{}.vrn4().special_tokens, vrn4);

  // Both "|||" and a newline switch to the next search query.
  const TokenMap search = {{"Search:", M::SearchQuery}, {"|||", M::NextSearchQuery}, {"\n", M::NextSearchQuery}};
  EXPECT_EQ(FilterOptions{}.handle_search_query().special_tokens, search);
  EXPECT_EQ(FilterOptions{}.handle_multi_hop().special_tokens.size(), 7u);
  EXPECT_EQ(FilterOptions{}.handle_multi_hop().special_tokens.at("Action:"), M::ToolAction);
}

TEST(FilterOptions, PresetFields) {
  struct Case {
    const char* name;
    FilterOptions options;
    M initial;
    bool quix;
  };
  // The three presets share the settings checked below and differ only in initial mode and
  // quix_tool_calls.
  const Case cases[] = {{"vrn3", FilterOptions{}.vrn3(), M::GroundedAnswer, false},
                        {"vrn4", FilterOptions{}.vrn4(), M::Thinking, false},
                        {"vrn5", FilterOptions{}.vrn5(), M::Thinking, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FilterOptions& o = c.options;
    EXPECT_EQ(o.initial_mode, c.initial);
    EXPECT_TRUE(o.settings.right_trimmed && o.settings.stream_tool_actions && o.settings.expect_tool_call_id && o.settings.vrn3_citations &&
                o.settings.xml_text_decode);
    EXPECT_EQ(o.settings.quix_tool_calls, c.quix);
    EXPECT_FALSE(o.settings.quix_nested || o.settings.left_trimmed || o.settings.stream_non_grounded_answer || o.settings.stream_processed_params);
  }
  // handle_rag, handle_multi_hop and handle_search_query all start in Ignore and turn off
  // tool-action streaming.
  for (FilterOptions o : {FilterOptions{}.handle_rag(), FilterOptions{}.handle_multi_hop(),
                          FilterOptions{}.handle_search_query()}) {
    EXPECT_EQ(o.initial_mode, M::Ignore);
    EXPECT_TRUE(o.settings.right_trimmed);
    EXPECT_FALSE(o.settings.stream_tool_actions);
  }
}

TEST(FilterOptions, PresetsLeaveUnnamedFieldsAndTokensAlone) {
  FilterOptions o;
  o.with_chunk_size(7).with_left_trimmed().with_stream_non_grounded_answer().with_stream_processed_params();
  o.with_inclusive_stops({"STOP"});
  // Presets overwrite only the fields and tokens they name. Chunk size, the flags set above, the
  // stops and earlier tokens survive, while the last preset's initial mode wins.
  o.handle_search_query().vrn3();
  EXPECT_EQ(o.settings.chunk_size, 7u);
  EXPECT_TRUE(o.settings.left_trimmed && o.settings.stream_non_grounded_answer && o.settings.stream_processed_params);
  EXPECT_EQ(o.inclusive_stops, std::vector<std::string>{"STOP"});
  EXPECT_EQ(o.special_tokens.at("Search:"), M::SearchQuery);  // kept from the earlier preset
  EXPECT_EQ(o.initial_mode, M::GroundedAnswer);
}

TEST(FilterOptions, QuixSwitchOrdering) {
  FilterOptions nested_then_vrn5;
  // vrn5 applied after quix_nested_xml clears quix_nested and turns decoding back on. In the
  // reverse order, quix_nested stays on and decoding stays off.
  nested_then_vrn5.quix_nested_xml().vrn5();
  EXPECT_FALSE(nested_then_vrn5.settings.quix_nested);
  EXPECT_TRUE(nested_then_vrn5.settings.xml_text_decode);

  FilterOptions vrn5_then_nested;
  vrn5_then_nested.vrn5().quix_nested_xml();
  EXPECT_TRUE(vrn5_then_nested.settings.quix_nested);
  EXPECT_FALSE(vrn5_then_nested.settings.xml_text_decode);
  EXPECT_FALSE(FilterOptions{}.quix_no_xml_text_decode().settings.xml_text_decode);
}

TEST(FilterOptions, TokenRemoval) {
  FilterOptions o;
  // no_tools drops every token that maps to ToolAction.
  o.vrn5().no_tools();
  for (const auto& [token, mode] : o.special_tokens) EXPECT_NE(mode, M::ToolAction) << token;

  FilterOptions vrn3_then_vrn5;
  // vrn5 removes the ACTION tokens left by vrn3 but keeps all of vrn3's other tokens.
  vrn3_then_vrn5.vrn3().vrn5();
  EXPECT_FALSE(vrn3_then_vrn5.special_tokens.contains("<|START_ACTION|>"));
  EXPECT_FALSE(vrn3_then_vrn5.special_tokens.contains("<|END_ACTION|>"));
  const FilterOptions vrn3 = FilterOptions{}.vrn3();
  for (const auto& [token, mode] : vrn3.special_tokens) {
    if (token.find("ACTION") == std::string::npos) {
      EXPECT_TRUE(vrn3_then_vrn5.special_tokens.contains(token));
    }
  }

  FilterOptions before = FilterOptions{}.vrn4();
  FilterOptions after = before;
  // Removing a token that is not in the map leaves the options equal.
  after.remove_token("not a token");
  EXPECT_EQ(before, after);
  after.remove_token("<|END_TEXT|>");
  EXPECT_FALSE(after.special_tokens.contains("<|END_TEXT|>"));
}

TEST(FilterOptions, StartInAnswerKeepsPreset) {
  FilterOptions o;
  // start_in_answer changes only the initial mode, and the new filter starts in that mode.
  o.vrn4().start_in_answer();
  EXPECT_EQ(o.initial_mode, M::GroundedAnswer);
  EXPECT_EQ(o.special_tokens, FilterOptions{}.vrn4().special_tokens);
  EXPECT_TRUE(o.settings.stream_tool_actions);
  FilterImpl f = new_filter(o);
  EXPECT_EQ(f.current_mode(), M::GroundedAnswer);
}

TEST(FilterOptions, StopPrecedence) {
  // Exclusive beats inclusive beats special token.
  FilterOptions o;
  // "END" is in both stop lists, and "<|END_RESPONSE|>" is both an inclusive stop and a vrn3
  // special token.
  o.vrn3().with_inclusive_stops({"<|END_RESPONSE|>", "END"}).with_exclusive_stops({"END"});
  FilterImpl f = new_filter(o);
  // The exclusive stop wins and is left out of the content.
  EXPECT_EQ(aggregate(f.write_text("Hello END")).content, "Hello");
  EXPECT_TRUE(f.done());

  FilterImpl g = new_filter(o);
  // The inclusive stop wins over the special token and is kept in the content.
  EXPECT_EQ(aggregate(g.write_text("Hi<|END_RESPONSE|>")).content, "Hi<|END_RESPONSE|>");
  EXPECT_TRUE(g.done());
}

}  // namespace
}  // namespace orvane_tavrin::parsing
