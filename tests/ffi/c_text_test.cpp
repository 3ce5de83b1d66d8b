/*
 * Tests the C-text helpers. decode_text turns a C string into UTF-8 with one replacement character
 * per maximal ill-formed subpart. decode_texts maps an array of C strings to a vector of decoded
 * strings. copy_text makes a NUL-terminated copy, which is later passed to release_text, and
 * throws an InternalFault whose message names the text when the input holds a NUL byte.
 */
#include "ffi/c_text.h"

#include <gtest/gtest.h>

#include <string>

#include "ffi/fault_guard.h"
#include "memory/false_restrict_warning.h"

namespace orvane_tavrin::ffi {
namespace {

// This is the three-byte UTF-8 form of U+FFFD, and every expected output with a substitution is
// built from it.
const std::string kReplacement = "\xEF\xBF\xBD";

// Returns n copies joined, so replacements(3) is nine bytes; an n of zero or less gives an empty
// string.
std::string replacements(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kReplacement;
  return out;
}

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

TAVRIN_FALSE_RESTRICT_WARNING_OFF
// The Unicode standard's examples of U+FFFD substitution of maximal subparts (chapter 3,
// "U+FFFD Substitution of Maximal Subparts"), plus well-formed text that must pass unchanged.
TEST(DecodeText, OneReplacementPerMaximalIllFormedSubpart) {
  // The well-formed case ends with the replacement character itself, so an input U+FFFD passes
  // through unchanged and cannot be told apart from a substituted one.
  const DecodeCase cases[] = {
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + replacements(3) + "b" + replacements(1) + "c" + replacements(2) + "d"},
      {"non-shortest forms", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", replacements(8) + "A"},
      {"surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", replacements(8) + "A"},
      {"beyond U+10FFFF and invalid bytes", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42",
       replacements(5) + "A" + replacements(2) + "B"},
      {"truncated sequences", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", replacements(4) + "A"},
      {"truncated at the end", "ab\xF0\x9F\x98", "ab" + replacements(1)},
      {"well-formed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.input.c_str()), c.expected) << c.name;
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

TEST(DecodeText, ListKeepsOrderDuplicatesAndEmptyTextsButSkipsNull) {
  // The null entry is skipped rather than decoded, so five inputs give four outputs; the count of
  // 5 must still cover it.
  const char* texts[] = {"b", "", nullptr, "\xFF", "b"};
  EXPECT_EQ(decode_texts(texts, 5), (std::vector<std::string>{"b", "", kReplacement, "b"}));
  EXPECT_TRUE(decode_texts(texts, 0).empty());
}

TEST(CopyText, CopiesWithTerminator) {
  for (const std::string text : {"", "plain", "caf\xC3\xA9"}) {
    char* copy = copy_text(text, "text");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text);
    release_text(copy);
  }
  release_text(nullptr);
}

TEST(CopyText, EmbeddedNulIsAFaultNamingTheText) {
  // The explicit length of 12 keeps the NUL and "after"; building from the literal alone would
  // stop at the NUL and give "before".
  const std::string text("before\0after", 12);
  try {
    copy_text(text, "content");
    FAIL() << "no fault";
  } catch (const InternalFault& fault) {
    EXPECT_EQ(fault.message(), "content contains a NUL byte and cannot be handed out");
  }
}

}  // namespace
}  // namespace orvane_tavrin::ffi
