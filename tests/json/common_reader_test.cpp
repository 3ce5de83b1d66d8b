// The quick reader must make exactly what the full reader makes, number types included, and leave to
// it everything outside its subset, bad text above all.
#include "json/common_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane_tavrin::json {
namespace {

// The value written with each number's type, so that 1 (unsigned) and 1 (signed) differ.
std::string typed(const Json& value) {
  std::string out;
  switch (value.type()) {
    case Json::value_t::number_integer: return "i" + value.dump();
    case Json::value_t::number_unsigned: return "u" + value.dump();
    case Json::value_t::array:
      out = "[";
      for (const auto& item : value) out += typed(item) + ",";
      return out + "]";
    case Json::value_t::object:
      out = "{";
      for (const auto& [key, item] : value.items()) out += Json(key).dump() + ":" + typed(item) + ",";
      return out + "}";
    default: return value.dump();
  }
}

TEST(CommonReader, ReadsItsSubsetAsTheFullReaderDoes) {
  const char* const texts[] = {
      R"({"query": "topic 1", "max_results": 3})",
      " \t\r\n[1, -1, 0, -0, 123456789012345678, -123456789012345678] ",
      R"({"x": 1, "y": {"z": [true, false, null]}, "x": [2]})",
      R"({"a\"b\\c\/d": "\b\f\n\r\t", "": ""})",
      // Keys and values both decoded, a repeated decoded key among them.
      R"({"k\tey one": "v\\al\"ue long", "k\tey one": "x\ny", "plain": ["a\/b", "c"]})",
      R"([[], {}, [{}], "", "}{"])",
      "\"text\"",
      "7",
  };
  for (const char* text : texts) {
    const std::optional<Json> quick = read_common(text);
    ASSERT_TRUE(quick) << text;
    EXPECT_EQ(typed(*quick), typed(Json::parse(text))) << text;
  }
}

TEST(CommonReader, DeclinesTextOutsideItsSubset) {
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const char* const texts[] = {
      // Outside the subset but good.
      "1.5", "1e2", "1E2", "1234567890123456789", "-1234567890123456789", R"("\u00e9")", "\"\xc3\xa9\"",
      "\xef\xbb\xbf{}", deep.c_str(),
      // Bad text: the full reader reports it.
      "", " ", "{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "01", "-", "-a", "1 2", "tru", "nul", "[1]x", "\"a",
      "\"\x01\"", "\"\\x\"", "{1: 2}", "'a'", "[1 2]",
  };
  for (const char* text : texts) EXPECT_FALSE(read_common(text)) << text;
}

// Strings are scanned eight bytes at a time: whatever byte stops the scan, at whatever place in a
// word or in the tail, the reader must read or decline exactly as the full reader does.
TEST(CommonReader, StopsAtTheFirstSpecialByteAtEveryPosition) {
  const std::string plain = "abcdefghijklmnopqrs~";  // 20 bytes the scan passes over
  const std::string stops[] = {"\\n", "\\\"", "\\/", "\"", "\x01", "\x1f", "\x7f", "\x80", "\xc3\xa9", "\\u0041"};
  for (std::size_t size = 0; size <= plain.size(); ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (const std::string& stop : stops) {
        const std::string text = "[\"" + plain.substr(0, at) + stop + plain.substr(at, size - at) + "\"]";
        std::optional<Json> full;
        try {
          full = Json::parse(text);
        } catch (const Json::parse_error&) {
        }
        const std::optional<Json> quick = read_common(text);
        const bool ascii_text = stop.find_first_of("\x80\xc3") == std::string::npos && stop.find("\\u") == std::string::npos;
        if (full && ascii_text) {
          ASSERT_TRUE(quick) << text;
          EXPECT_EQ(*quick, *full) << text;
        } else {
          EXPECT_FALSE(quick) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::json
