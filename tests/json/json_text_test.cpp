#include "json/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvane_tavrin::json {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

std::string shortest(double d) {
  std::string out;
  append_shortest_double(out, d);
  return out;
}

TEST(JsonEscape, EscapesOnlyQuoteBackslashAndControlCharacters) {
  EXPECT_EQ(escaped("q\"b\\n\nu\x01" "e\xC3\xA9/\x7F"), "q\\\"b\\\\n\\nu\\u0001e\xC3\xA9/\x7F");
  EXPECT_EQ(escaped(std::string("\b\t\f\r\x1f\0", 6)), "\\b\\t\\f\\r\\u001f\\u0000");
  EXPECT_EQ(escaped("<>&'"), "<>&'");
}

TEST(JsonEscape, EscapesAnyExactlyWhenTheEscapedTextDiffers) {
  const std::string texts[] = {"", "web_search", "e\xC3\xA9/\x7F<>", "q\"", "back\\slash", "tab\t", std::string("\0", 1), "\x1f"};
  for (const std::string& text : texts) EXPECT_EQ(escapes_any(text), escaped(text) != text) << text;
}

// The scan goes eight bytes at a time and pads the tail, so the first byte to escape must be found at
// every place in a word and in the tail, beside bytes just above the ones it looks for.
TEST(JsonEscape, FindsTheFirstByteToEscapeAtEveryPosition) {
  const std::string filler = " #]\xA0\xFF!~ #]\xA0\xFF!~ #]\xA0";  // 19 bytes, none escaped
  const std::pair<char, std::string> specials[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}};
  for (std::size_t size = 1; size <= filler.size(); ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const auto& [special, written] : specials) {
        std::string text = filler.substr(0, size);
        text[at] = special;
        const std::string expected = filler.substr(0, at) + written + filler.substr(at + 1, size - at - 1);
        EXPECT_EQ(escaped(text), expected) << "size " << size << " at " << at;
        EXPECT_TRUE(escapes_any(text));
      }
    }
    EXPECT_FALSE(escapes_any(filler.substr(0, size)));
  }
}

TEST(JsonNumbers, ShortestRoundTripInPythonLayout) {
  const std::pair<double, const char*> cases[] = {
      {100.0, "100.0"}, {1.5, "1.5"}, {0.1, "0.1"}, {1e16, "1e+16"}, {1.5e-5, "1.5e-05"}, {1e-4, "0.0001"},
      {-2.5, "-2.5"}, {123456789012345.6, "123456789012345.6"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-0.0, "-0.0"}, {9999999999999998.0, "9999999999999998.0"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(shortest(value), text);
    EXPECT_EQ(std::strtod(shortest(value).c_str(), nullptr), value);
  }
  EXPECT_EQ(shortest(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(shortest(std::nan("")), "nan");
}

TEST(JsonWrite, CompactKeepsKeyOrderAndIntegerDigits) {
  Json j = Json::object();
  j["b"] = 1;
  j["a"] = Json::array({true, nullptr, 1.0, -9223372036854775807LL - 1, 18446744073709551615ULL, "x\"y"});
  j["nan"] = std::nan("");
  EXPECT_EQ(write_compact(j), "{\"b\":1,\"a\":[true,null,1.0,-9223372036854775808,18446744073709551615,\"x\\\"y\"],\"nan\":null}");
}

TEST(JsonWrite, SpacedPutsASpaceAfterSeparatorsOnly) {
  const Json j = parse(R"({"a, b": [1, {"c:": "d\", e: f"}], "": [], "g": {}})");
  EXPECT_EQ(write_spaced(j), R"({"a, b": [1, {"c:": "d\", e: f"}], "": [], "g": {}})");
  EXPECT_EQ(write_spaced(parse("[[1,2],[]]")), "[[1, 2], []]");
}

TEST(JsonRead, RepeatedKeyKeepsFirstPositionAndLastValue) {
  const Json j = parse(R"({"x": 1, "y": 2, "x": 3})");
  EXPECT_EQ(write_compact(j), R"({"x":3,"y":2})");
  EXPECT_EQ(write_compact(parse(" { \"x\" : [ 1 , 2 ] } ")), R"({"x":[1,2]})");
  EXPECT_EQ(write_compact(parse("1e2")), "100.0");
  EXPECT_EQ(write_compact(parse("1.50")), "1.5");
}

// Past a few entries the keys are found through an index: a key repeated there, whichever reader
// reads the text (a key past ASCII takes the full one), still keeps its first place and last value.
TEST(JsonRead, RepeatedKeysOfALargeObjectKeepFirstPositionAndLastValue) {
  for (const std::string first_key : {"k0", "k\\u00e90", "k\xc3\xa9" "0"}) {
    std::string text = "{\"" + first_key + "\": 0";
    for (int i = 1; i < 40; ++i) text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
    text += ", \"k3\": \"three\", \"" + first_key + "\": \"zero\", \"k39\": [], \"k40\": 40}";
    const Json j = parse(text);
    ASSERT_EQ(j.size(), 41u) << text;
    const Json::object_t::Container& entries = j.get_ref<const Json::object_t&>();
    EXPECT_EQ(entries[0].second, "zero") << text;
    EXPECT_EQ(entries[3].first, "k3");
    EXPECT_EQ(entries[3].second, "three");
    EXPECT_EQ(entries[39].second, Json::array());
    EXPECT_EQ(entries[40].first, "k40");
  }
}

TEST(JsonRead, RejectsMalformedOrTrailingText) {
  for (const char* bad : {"", "{", "[1,]", "1 2", "{\"a\":1}x", "\"\\x\""}) {
    EXPECT_THROW(parse(bad), ParseError) << bad;
  }
}

std::string nested(int levels, const std::string& inner = "1") {
  std::string out;
  for (int i = 0; i < levels; ++i) out += i % 2 ? "{\"k\":" : "[";
  out += inner;
  for (int i = levels - 1; i >= 0; --i) out += i % 2 ? "}" : "]";
  return out;
}

std::string parse_error(const std::string& text) {
  try {
    parse(text);
  } catch (const ParseError& e) {
    return e.what();
  }
  return "";
}

TEST(JsonRead, NestingIsBoundedWhateverTheTextAroundIt) {
  EXPECT_NO_THROW(parse(nested(kMaxNesting)));
  EXPECT_EQ(parse_error(nested(kMaxNesting + 1)), "nesting deeper than " + std::to_string(kMaxNesting) + " levels");
  // Brackets inside strings, escaped quotes among them, do not nest.
  EXPECT_NO_THROW(parse(nested(kMaxNesting, "\"\\\"" + std::string(2000, '[') + "\"")));
  // A fault before the depth is reached is the fault reported.
  EXPECT_NE(parse_error("[x" + nested(kMaxNesting + 1)).find("syntax error"), std::string::npos);
  // Closing brackets that do not match cannot hide depth.
  EXPECT_NE(parse_error("[" + std::string(600, ']') + nested(kMaxNesting + 1)).find("syntax error"), std::string::npos);
}

// Emptying must leave each container of its kind and empty, at the top and however deep the value
// nests (past the depth it empties itself, the destructor takes over: the sanitizer build checks
// that nothing leaks or is freed twice).
TEST(JsonClear, EmptiesEveryContainerWhateverTheNesting) {
  for (const std::string& text : {std::string(R"({"a": [1, "a long text past the short-string room", {"b": {}}], "c": null})"),
                                  std::string(R"([[{"x": "y"}], [], "z"])"), nested(kMaxNesting), std::string("\"text\"")}) {
    Json value = parse(text);
    const Json::value_t type = value.type();
    clear_tree(value);
    EXPECT_EQ(value.type(), type) << text;
    if (value.is_structured()) {
      EXPECT_TRUE(value.empty()) << text;
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::json
