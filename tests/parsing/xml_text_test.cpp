/*
 * Table-driven checks of four text helpers: attribute lookup in a tag's text, one-pass decoding of
 * the five predefined XML entities, splitting a streamed chunk so that a possible entity beginning
 * at its end is held back, and escaping of JSON string content. Each test loops over a case array
 * and prints the input on failure, so the broken case can be told apart.
 */
#include "parsing/xml_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane_tavrin::parsing {
namespace {

// The cases show the lookup wants the name followed directly by =" with a closing quote: spaces
// around the equals sign, or a value with no closing quote, give no value at all.
TEST(ExtractAttr, FindsFirstNameFollowedByEqualsAndQuote) {
  struct Case {
    std::string tag_text;
    std::string name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"(id="7" name="search")", "name", "search"},
      {R"(id="7" name="search")", "id", "7"},
      {R"(name="")", "name", ""},
      {R"(id="7")", "name", std::nullopt},
      {R"(name="unterminated)", "name", std::nullopt},
      {R"(name = "spaced")", "name", std::nullopt},
      // What precedes the name is not checked, and the value is taken as written.
      {R"(surname="x" name="y")", "name", "x"},
      {R"(name="a&amp;b")", "name", "a&amp;b"},
  };
  for (const Case& c : cases) {
    // The view is turned into an owned optional string before comparing, so an absent value
    // (nullopt) and an empty value from name="" stay distinct.
    const std::optional<std::string_view> got = extract_attr(c.tag_text, c.name);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.value)
        << c.tag_text << " / " << c.name;
  }
}

TEST(DecodeXmlEntities, DecodesTheFiveEntitiesOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"a &lt;b&gt; &quot;c&quot; &apos;d&apos; e&amp;f", R"(a <b> "c" 'd' e&f)"},
      {"&amp;lt;", "&lt;"},  // decoded once, not twice
      {"&amp;amp;", "&amp;"},
      {"&#60; &nbsp; &LT; &lt", "&#60; &nbsp; &LT; &lt"},
      {"&&lt;&", "&<&"},
      {"", ""},
  };
  // Only exact lowercase, semicolon-ended names are decoded: a numeric reference, &nbsp;,
  // upper-case &LT; and an unterminated &lt pass through, and a lone & is kept as it is.
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_xml_entities(in), out) << in;
}

TEST(SplitXmlEntityHoldback, HoldsOnlyABeginningOfAnEntity) {
  struct Case {
    std::string text;
    bool final;
    std::string hold;
  };
  const Case cases[] = {
      {"x&", false, "&"},
      {"x&am", false, "&am"},
      {"x&amp", false, "&amp"},
      {"x&quo", false, "&quo"},
      {"x&quot", false, "&quot"},
      {"&a", false, "&a"},
      {"x&amp;", false, ""},  // complete
      {"x&x", false, ""},     // not the beginning of an entity
      {"x& b", false, ""},
      {"x&am", true, ""},  // the close tag was found
      {"&amp;&l", false, "&l"},
      {"no ampersand", false, ""},
      {"", false, ""},
      {"&" + std::string(15, 'a'), false, ""},  // tails longer than 15 bytes are not examined
  };
  for (const Case& c : cases) {
    // When final is true nothing is held, even if the text ends in what could begin an entity.
    const EntityHoldback split = split_xml_entity_holdback(c.text, c.final);
    EXPECT_EQ(split.hold, c.hold) << c.text;
    // Whatever is held, use followed by hold must rebuild the input exactly, so no byte is lost or
    // repeated across the split.
    EXPECT_EQ(std::string(split.use) + std::string(split.hold), c.text);
  }
}

TEST(JsonEscapeStringContent, EscapesQuotesBackslashesAndControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain / ünïcödé €", "plain / ünïcödé €"},
      {R"(say "hi" \ bye)", R"(say \"hi\" \\ bye)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string("\x00\x01\x1f\x7f", 4), "\\u0000\\u0001\\u001f\x7f"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(json_escape_string_content(in), out) << in;
}

}  // namespace
}  // namespace orvane_tavrin::parsing
