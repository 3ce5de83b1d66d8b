/*
 * Checks the UTF-8 helpers: the length of an unfinished sequence at the end, offsets in lossily
 * decoded text mapped back to the original, whitespace counted in bytes, and characters counted.
 */
#include "parsing/utf8.h"

#include <gtest/gtest.h>

namespace orvane_tavrin::utf8 {
namespace {

TEST(Utf8, IncompleteSuffix) {
  // An unfinished sequence needs a lead byte whose continuations so far are allowed: E0 80
  // (overlong), ED A0 (surrogate) and F4 90 (above U+10FFFF) are never valid, so they give 0.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},          {"abc", 0},         {"a\xC3", 1},         {"a\xE2\x82", 2}, {"\xF0\x9F\x98", 3},
      {"\xC3\xA9", 0},  {"a\xFF", 0},       {"a\xE0\x80", 0},     // ill-formed whatever follows
      {"\x80", 0},      {"a\xED\xA0", 0},   {"\xF4\x90", 0},      {"\xC1", 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(incomplete_suffix_length(text), expected) << debug_bytes(text);
  }
}

TEST(Utf8, OriginalOffsetMapsThroughReplacements) {
  const std::string original = "a\xFF" "b\xE2\x82" "c";
  ASSERT_EQ(decode_lossy(original), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
  // Decoded 6 lies inside the second U+FFFD (decoded 5..7), which stands for original bytes 3..4,
  // so it maps to 5, their end; decoded 5, its start, maps to 3.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {6, 5}, {8, 5}, {9, 6}};
  for (const auto& [decoded, expected] : cases) EXPECT_EQ(original_offset(original, decoded), expected) << decoded;
}

TEST(Utf8, WhitespaceAndCounting) {
  EXPECT_EQ(trailing_whitespace_bytes("a \xE3\x80\x80\n"), 5u);
  EXPECT_EQ(leading_whitespace_bytes("\xC2\xA0\t x"), 4u);
  EXPECT_EQ(trailing_whitespace_bytes("\xE2\x80\x8B"), 0u);  // U+200B is not White_Space
  EXPECT_EQ(char_count("h\xC3\xA9llo \xF0\x9F\x98\x80"), 7u);
  EXPECT_EQ(debug_bytes("hi"), "[104, 105]");
}

}  // namespace
}  // namespace orvane_tavrin::utf8
