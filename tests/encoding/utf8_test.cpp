#include "encoding/utf8.h"

#include <gtest/gtest.h>

namespace orvane_tavrin::utf8 {
namespace {

TEST(Utf8, IncompleteSuffix) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},          {"abc", 0},         {"a\xC3", 1},         {"a\xE2\x82", 2}, {"\xF0\x9F\x98", 3},
      {"\xC3\xA9", 0},  {"a\xFF", 0},       {"a\xE0\x80", 0},     // ill-formed whatever follows
      {"\x80", 0},      {"a\xED\xA0", 0},   {"\xF4\x90", 0},      {"\xC1", 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(incomplete_suffix_length(text), expected) << debug_bytes(text);
  }
}

// The ASCII scans go by blocks of 32 and 8 bytes: a non-ASCII byte is found at every place in them,
// and the text after it is still checked.
TEST(Utf8, PrefixesEndAtTheFirstByteOfTheirKindWhereverItStands) {
  for (std::size_t size = 0; size <= 70; ++size) {
    const std::string ascii(size, 'a');
    EXPECT_EQ(ascii_prefix_length(ascii), size);
    EXPECT_EQ(valid_prefix_length(ascii), size);
    for (std::size_t at = 0; at < size; ++at) {
      std::string accented = ascii.substr(0, at) + "\xC3\xA9" + ascii.substr(at);
      EXPECT_EQ(ascii_prefix_length(accented), at) << size << " " << at;
      EXPECT_EQ(valid_prefix_length(accented), size + 2) << size << " " << at;
      accented.back() = '\xFF';  // ill-formed at the end, after a valid character
      EXPECT_EQ(valid_prefix_length(accented), size + 1) << size << " " << at;
      const std::string invalid = ascii.substr(0, at) + "\xFF" + ascii.substr(at);
      EXPECT_EQ(valid_prefix_length(invalid), at) << size << " " << at;
    }
  }
}

TEST(Utf8, OriginalOffsetMapsThroughReplacements) {
  const std::string original = "a\xFF" "b\xE2\x82" "c";
  ASSERT_EQ(decode_lossy(original), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {6, 5}, {8, 5}, {9, 6}};
  for (const auto& [decoded, expected] : cases) EXPECT_EQ(original_offset(original, decoded), expected) << decoded;
}

TEST(Utf8, WhitespaceAndCounting) {
  EXPECT_EQ(trailing_whitespace_bytes("a \xE3\x80\x80\n"), 5u);
  EXPECT_EQ(leading_whitespace_bytes("\xC2\xA0\t x"), 4u);
  EXPECT_EQ(trailing_whitespace_bytes("\xE2\x80\x8B"), 0u);  // U+200B is not White_Space
  EXPECT_EQ(valid_char_count("h\xC3\xA9llo \xF0\x9F\x98\x80"), 7u);
  EXPECT_EQ(char_count("h\xC3\xA9llo \xF0\x9F\x98\x80"), 7u);
  EXPECT_EQ(debug_bytes("hi"), "[104, 105]");
}

}  // namespace
}  // namespace orvane_tavrin::utf8
