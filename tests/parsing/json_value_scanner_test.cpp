/*
 * Tests that find_valid_json_value and JsonValueScanner report how many bytes of a text, appended
 * to a seed, are needed before seed plus text first forms one complete JSON value read leniently.
 * The reference check escapes raw control characters inside strings with JsonStringControls. It
 * then asks nlohmann::json::accept about the result after each whole UTF-8 character.
 * expect_same_at_every_split compares the scanner with this reference at every cut of an input,
 * and again with the text split across two find_completion calls. The inputs are documented cases,
 * numbers at the edges of a double, seeded random texts, and large inputs. Separate tests cover
 * control-character reporting and escaping across pieces.
 */
#include "parsing/json_value_scanner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "memory/false_restrict_warning.h"
#include "parsing/raw_controls.h"

namespace orvane_tavrin::parsing {
namespace {

using Offset = std::optional<std::size_t>;

// Counts the bytes from i up to the next character boundary, so a multi-byte character stays
// whole: for "h\xC3\xA9" at i = 1 it gives 2. The result is at least 1 and never runs past the
// end, so a cut-off sequence yields its remaining bytes.
std::size_t char_length(std::string_view text, std::size_t i) {
  std::size_t len = 1;
  while (i + len < text.size() && !utf8::is_char_boundary(text, i + len)) ++len;
  return len;
}

// The strict reader's answer for the text read leniently: with the control characters inside its
// strings escaped.
bool accepts(std::string_view text) {
  // escape rewrites its argument in place, so it works on a copy.
  std::string lenient(text);
  // Raw control characters inside strings become escapes, so the strict reader accepts "a<tab>b"
  // as the lenient reading does.
  JsonStringControls().escape(lenient);
  return nlohmann::json::accept(lenient);
}

// The definition itself: re-read seed plus text after every character of the text.
Offset reference(std::string_view seed, std::string_view text) {
  // Grows the seed one whole character of text at a time and returns the bytes of text used at the
  // first acceptance. The seed alone is never tried: for seed "12" and text "3", "123" is accepted
  // after one byte, giving 1.
  std::string copy(seed);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = char_length(text, i);
    copy.append(text.substr(i, len));
    i += len;
    if (accepts(copy)) return i;
  }
  return std::nullopt;
}

// Compares the scanner with the reference for `input` cut into seed and text at every character
// boundary, and with the text fed in two writes as the reader feeds it.
void expect_same_at_every_split(const std::string& input) {
  // accepted[i]: the prefix of i bytes is one complete value.
  std::vector<bool> accepted(input.size() + 1, false);
  // Acceptance is computed once per prefix instead of once per cut and prefix. Mid-character
  // prefixes and the empty prefix stay false, so they never count as a match.
  for (std::size_t i = 1; i <= input.size(); ++i) {
    if (utf8::is_char_boundary(input, i)) accepted[i] = accepts(input.substr(0, i));
  }
  // Cuts inside a character are skipped, because the seed and text must each hold whole
  // characters.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    if (!utf8::is_char_boundary(input, cut)) continue;
    Offset expected;
    // The expected offset is the first accepted prefix longer than the cut, measured from the cut.
    // This matches reference(seed, text): for "[1] x" cut at 1, the prefix "[1]" ends at 3, giving
    // 2.
    for (std::size_t i = cut + 1; i <= input.size(); ++i) {
      if (accepted[i]) {
        expected = i - cut;
        break;
      }
    }
    const std::string_view seed = std::string_view(input).substr(0, cut);
    const std::string_view text = std::string_view(input).substr(cut);
    ASSERT_EQ(find_valid_json_value(seed, text), expected) << "input: " << input << "\ncut at " << cut;

    // The same text fed to a scanner in two pieces.
    const std::size_t half = cut + (input.size() - cut) / 2;
    // A mid-character half skips only the two-piece check; the single-call check above has already
    // run for this cut.
    if (!utf8::is_char_boundary(input, half)) continue;
    JsonValueScanner scanner;
    scanner.feed(seed);
    Offset found = scanner.find_completion(input.substr(cut, half - cut));
    // The second piece is fed only while no value is complete and the scanner has not failed, as a
    // reader would stop there.
    if (!found && !scanner.failed()) {
      const Offset rest = scanner.find_completion(input.substr(half));
      // rest counts from the start of the second piece, so the first piece's length is added. For
      // "[1]" cut at 0, half is 1: "[" finds nothing, "1]" gives 2, so found is 3.
      if (rest) found = half - cut + *rest;
    }
    ASSERT_EQ(found, expected) << "input: " << input << "\ncut at " << cut << ", fed in two at " << half;
  }
}

// Each case is checked against both the scanner and the reference, so the two agree on every
// documented behaviour.
TEST(FindValidJsonValue, DocumentedCases) {
  struct Case {
    std::string seed;
    std::string text;
    Offset expected;
  };
  // Built with an explicit length because a one-character string holding '\0' cannot come from a C
  // string literal.
  const std::string nul(1, '\0');
  // In the seed-backslash case, `"a\"` and `"a\"b` are incomplete and `"a\"b"` is accepted after 3
  // bytes. In "true,", the value ends before the comma.
  const std::vector<Case> cases = {
      {"", R"({"a": 1} tail)", 8},
      {"", "  [1, 2]", 8},
      {"", "123", 1},  // a number at the end of the text is complete
      {"", "-", std::nullopt},
      {"", "-5x", 2},
      {"12", "3", 1},
      {"", "tru", std::nullopt},
      {"", "true,", 4},
      {R"({"a": [1, )", "2]}", 3},
      {R"("a\)", R"("b")", 3},  // the seed's backslash escapes the first quote
      {"", R"("\ud83d\ude00")", 14},
      {"", R"("\ud83d")", std::nullopt},  // a high surrogate alone
      {"", R"("\ude00")", std::nullopt},  // a low surrogate alone
      {"", "\"a\tb\"", 5},               // a raw control character in a string is read as itself
      {"", "{\"k\n\": \"\x01\"}", 11},     // in a key too
      {"", "\"\\\n\"", std::nullopt},       // but is no escape
      {"", "\"h\xC3\xA9\"", 5},           // offsets are in bytes, past whole characters
      {"", "\xEF\xBB\xBF{}", 5},          // a byte-order mark at the very start is skipped
      {"", "[1e400]", std::nullopt},      // overflows a double
      {"", "[1e308]", 7},
      {"", "[01]", std::nullopt},
      {"", "[1,]", std::nullopt},
      {"{}", "x", std::nullopt},
      {"1", " ", 1},
      {"1", nul + "x", 1},  // the reader stops at a NUL
      {"[1", nul + "]", std::nullopt},
      {"", "", std::nullopt},
      {"[]", "", std::nullopt},  // the seed alone is never tried
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed + "|" + c.text);
    EXPECT_EQ(find_valid_json_value(c.seed, c.text), c.expected);
    EXPECT_EQ(reference(c.seed, c.text), c.expected);
  }
}

// Paired with TAVRIN_FALSE_RESTRICT_WARNING_ON after the test.
TAVRIN_FALSE_RESTRICT_WARNING_OFF
TEST(FindValidJsonValue, NumbersAtTheLimitOfADouble) {
  // 2^1024 - 2^970, the smallest decimal that rounds to infinity.
  const std::string midpoint =
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096"
      "33"
      "028641669288791094655554785194040263065748867150582068190890200070838367627385484581771153176447573027"
      "00"
      "69855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";
  std::string below = midpoint;
  // The midpoint ends in 2, so changing that last digit to 1 gives a number just below it. That
  // number rounds to the largest double rather than to infinity.
  below.back() = '1';
  // The numbers straddle double overflow and underflow, and include 2^64 and one below the
  // smallest 64-bit signed integer. No answer is hard-coded: each must only match the reference.
  const std::vector<std::string> numbers = {
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "-1.8e308",
      "0.17976931348623159e309",
      "1797.6931348623158e305",
      "0.0000000001e318",
      "1e-400",
      "0.0e999",
      "1" + std::string(308, '0'),
      "1" + std::string(309, '0'),
      midpoint,
      below,
      midpoint + ".0",
      midpoint + ".00001",
      "0." + midpoint + "e309",
      below + "e0",
      "18446744073709551616",
      "-9223372036854775809",
      "1e99999999999999999999999",
      "1e-99999999999999999999999",
  };
  // Each number is checked inside an array at every split, bare with nothing after it, and with
  // only its last character as text.
  for (const auto& n : numbers) {
    SCOPED_TRACE(n);
    expect_same_at_every_split("[" + n + "]");
    EXPECT_EQ(find_valid_json_value("", n), reference("", n));
    EXPECT_EQ(find_valid_json_value(n.substr(0, n.size() - 1), n.substr(n.size() - 1)),
              reference(n.substr(0, n.size() - 1), n.substr(n.size() - 1)));
  }
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

// Random JSON texts, most of them valid, some cut short or damaged, built from whole characters.
class JsonTextGenerator {
 public:
  // A fixed seed makes every run produce the same texts.
  explicit JsonTextGenerator(unsigned seed) : rng_(seed) {}

  // Builds a valid value, splits it into whole characters, then applies 0 to 3 damage steps chosen
  // from deleting a character, inserting a noise character, or truncating. Truncation can empty
  // the list, which ends the damage loop early.
  std::string next() {
    std::vector<std::string> chars;
    split_chars(value(0), chars);
    const int damage = pick(4);
    for (int d = 0; d < damage && !chars.empty(); ++d) {
      const std::size_t at = pick(chars.size());
      static const std::vector<std::string> noise = {"{",       "}",  "[", "]", "\"", ",",
                                                     ":",       "\\", " ", "0", "1",  "-",
                                                     "e",       ".",  "t", "x", "\n", std::string(1, '\0'),
                                                     "\xC3\xA9"};
      switch (pick(3)) {
        case 0:
          chars.erase(chars.begin() + static_cast<long>(at));
          break;
        case 1:
          chars.insert(chars.begin() + static_cast<long>(at), noise[pick(noise.size())]);
          break;
        default:
          chars.resize(at);
          break;
      }
    }
    std::string out;
    for (const auto& c : chars) out += c;
    return out;
  }

 private:
  // Uniform in [0, n-1]; n must be positive, which the damage loop guarantees by checking
  // chars.empty().
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string space() {
    // The empty string appears twice, so no whitespace comes up in two draws of six.
    static const std::vector<std::string> spaces = {"", "", " ", "\n  ", "\t", "\r\n"};
    return spaces[pick(spaces.size())];
  }

  // Kinds 0 to 3 are scalar, string, array and object. At depth 3 or more, only scalars and
  // strings are drawn, so containers nest at most three deep.
  std::string value(int depth) {
    static const std::vector<std::string> scalars = {
        "0", "-0", "12", "-3.25", "1e5", "2E-3", "6.02e+23", "true", "false", "null", "1e400", "0.5e-400"};
    // String bodies mix raw control characters, escapes, a surrogate pair, multi-byte characters
    // and structural characters that must not count inside a string.
    static const std::vector<std::string> pieces = {"a",
                                                    " ",
                                                    "\t",
                                                    "\x1f",
                                                    "\\\"",
                                                    "\\\\",
                                                    "\\/",
                                                    "\\n",
                                                    "\\u00e9",
                                                    "\\ud83d\\ude00",
                                                    "\xC3\xA9",
                                                    "\xE6\x97\xA5",
                                                    "\xF0\x9F\x98\x80",
                                                    "{",
                                                    "]",
                                                    ":"};
    const std::size_t kind = depth >= 3 ? pick(2) : pick(4);
    if (kind == 0) return scalars[pick(scalars.size())];
    if (kind == 1) {
      std::string s = "\"";
      for (std::size_t n = pick(5); n > 0; --n) s += pieces[pick(pieces.size())];
      return s + "\"";
    }
    const bool object = kind == 3;
    std::string out = object ? "{" : "[";
    // Up to three members. Keys "k0", "k1" and "k2" follow the member index, so they never repeat.
    for (std::size_t n = pick(4), i = 0; i < n; ++i) {
      if (i > 0) out += ",";
      out += space();
      if (object) out += "\"k" + std::to_string(i) + "\"" + space() + ":" + space();
      out += value(depth + 1) + space();
    }
    return out + (object ? "}" : "]");
  }

  static void split_chars(const std::string& text, std::vector<std::string>& chars) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t len = char_length(text, i);
      chars.push_back(text.substr(i, len));
      i += len;
    }
  }

  std::mt19937 rng_;
};

TAVRIN_FALSE_RESTRICT_WARNING_OFF
TEST(FindValidJsonValue, MatchesTheReaderOnRandomTextsCutAtEveryPosition) {
  JsonTextGenerator generator(20261214);
  for (int n = 0; n < 20000; ++n) {
    // Odd n ends in a space, even n in " x", so completions are tested both before trailing
    // whitespace and before trailing junk.
    const std::string input = " " + generator.next() + (n % 2 ? " " : " x");
    expect_same_at_every_split(input);
    // ASSERT_EQ in the helper only returns from the helper; this stops the loop at the first
    // failing input.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Offsets are per call. In the first text, '\n' at 3 is inside a key and '\x01' at 10 is inside an
// open string, while the tab at 7 is between tokens.
TEST(JsonValueScanner, ReportsTheControlCharactersItReadInsideStrings) {
  JsonValueScanner scanner;
  EXPECT_EQ(scanner.find_completion("{\"a\nb\":\t\"c\x01"), std::nullopt);
  EXPECT_EQ(std::vector(scanner.raw_controls().begin(), scanner.raw_controls().end()),
            (std::vector<std::size_t>{3, 10}));  // the tab between them is whitespace
  // The '\r' at 0 is still inside the open string, and the quote then '}' complete the value at 3.
  // The list reported afterwards holds only this call's offset.
  EXPECT_EQ(scanner.find_completion("\r\"}\n"), 3u);
  EXPECT_EQ(std::vector(scanner.raw_controls().begin(), scanner.raw_controls().end()), std::vector<std::size_t>{0});
}

// String state carries across escape calls. first ends inside a string after a backslash, so
// second's leading quote is an escaped quote and the tab after it is still in the string. '\x01'
// falls between two strings and stays raw.
TEST(JsonStringControls, EscapesControlCharactersInsideStringsOnly) {
  JsonStringControls controls;
  std::string first = "[\n\"a\nb\\";
  std::string second = "\"\t\"\x01\"\t\"]";
  controls.escape(first);
  controls.escape(second);
  // The newline after '[' is outside any string and is kept.
  EXPECT_EQ(first, "[\n\"a\\nb\\");
  EXPECT_EQ(second, "\"\\t\"\x01\"\\t\"]");  // the backslash escaped a quote
}

// Nesting is tracked across calls: 200000 opens and 199999 closes are incomplete, and the last ']'
// completes the value at offset 1.
TEST(JsonValueScanner, DeepNestingAndLongValues) {
  const std::size_t depth = 200000;
  JsonValueScanner scanner;
  EXPECT_EQ(scanner.find_completion(std::string(depth, '[')), std::nullopt);
  EXPECT_EQ(scanner.find_completion(std::string(depth - 1, ']')), std::nullopt);
  EXPECT_EQ(scanner.find_completion("] trailing"), 1u);

  const std::string long_string = "\"" + std::string(1 << 20, 'a') + "\"";
  // A string of 2^20 characters plus two quotes completes exactly at its end.
  EXPECT_EQ(find_valid_json_value("", long_string), long_string.size());
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

}  // namespace
}  // namespace orvane_tavrin::parsing
