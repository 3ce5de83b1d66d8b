// Filter options: the complete configuration of one streaming filter, with the presets for the
// Vorn output formats and the plain-heading formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane_tavrin::parsing {

enum class FilterMode : std::uint8_t {
  PlainText = 0,
  Ignore = 1,
  ToolAction = 2,
  Thinking = 3,
  Answer = 4,
  GroundedAnswer = 5,
  InclusiveStop = 6,
  ExclusiveStop = 7,
  SearchQuery = 8,
  NextSearchQuery = 9,
};

using TokenMap = std::map<std::string, FilterMode, std::less<>>;

// The settings a filter keeps from its options for its whole life; the mode readers read them.
struct FilterSettings {
  std::size_t chunk_size = 1;
  bool left_trimmed = false;
  bool right_trimmed = false;
  bool stream_non_grounded_answer = false;
  bool stream_tool_actions = false;
  bool stream_processed_params = false;
  bool expect_tool_call_id = false;
  bool vrn3_citations = false;
  bool quix_tool_calls = false;
  bool xml_text_decode = true;
  bool quix_nested = false;

  bool operator==(const FilterSettings&) const = default;
};

struct FilterOptions {
  std::vector<std::string> inclusive_stops;
  std::vector<std::string> exclusive_stops;
  TokenMap special_tokens;
  FilterSettings settings;
  FilterMode initial_mode = FilterMode::PlainText;

  bool operator==(const FilterOptions&) const = default;

  // Builders: each changes this set and returns it, so calls chain.
  FilterOptions& with_chunk_size(std::size_t size);
  FilterOptions& with_left_trimmed();
  FilterOptions& with_right_trimmed();
  FilterOptions& with_inclusive_stops(std::vector<std::string> stops);
  FilterOptions& with_exclusive_stops(std::vector<std::string> stops);
  FilterOptions& with_stream_non_grounded_answer();
  FilterOptions& with_stream_tool_actions();
  FilterOptions& with_stream_processed_params();
  FilterOptions& quix_no_xml_text_decode();
  FilterOptions& quix_nested_xml();
  FilterOptions& remove_token(const std::string& token);
  FilterOptions& no_tools();
  FilterOptions& start_in_answer();

  // Presets: set fields, then remove tokens, then insert tokens in order.
  FilterOptions& handle_rag();
  FilterOptions& handle_multi_hop();
  FilterOptions& handle_search_query();
  FilterOptions& vrn3();
  FilterOptions& vrn4();
  FilterOptions& vrn5();
};

}  // namespace orvane_tavrin::parsing
