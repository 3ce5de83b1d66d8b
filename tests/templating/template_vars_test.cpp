// Tool-message contents and the available tools as template variables.
#include <gtest/gtest.h>

#include "record_builders.h"
#include "errors/tavrin_error.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;
using json::Json;
using namespace test;

// Each content type must become one JSON text with spaced separators and string values escaped
// through the token map, while image placeholders pass through unchanged; for example, text
// "x<T>y" with <T> mapped to [t] yields {"content": "x[t]y"}.
TEST(ToolContentItem, EachTypeBecomesOneSpacedJsonText) {
  // The second replacement holds a quote and a newline, so its case shows the substituted text
  // being JSON-escaped after token replacement.
  const SpecialTokenMap tokens{{"<T>", "[t]"}, {"<Q>", "\"\n"}};
  struct Case {
    const char* name;
    Content item;
    const char* expected;
  };
  // Expected outputs are raw literals, so each backslash in them is a literal JSON escape in the
  // produced text.
  const Case cases[] = {
      {"quotes escaped by the writer", text("a \"b\""), R"({"content": "a \"b\""})"},
      {"separators inside the string stay unspaced", text("a,b:c"), R"({"content": "a,b:c"})"},
      {"text escaped", text("x<T>y"), R"({"content": "x[t]y"})"},
      {"replacement JSON-escaped after escaping", text("<Q>"), R"({"content": "\"\n"})"},
      {"empty text", text(""), R"({"content": ""})"},
      {"image placeholder unescaped", image("P<T>"), R"({"image_content": "P<T>"})"},
      {"document keys and strings escaped, numbers kept", document(R"({"title<T>":"T<T>","n":3,"l":[1.5,"<T>"]})"),
       R"({"title[t]": "T[t]", "n": 3, "l": [1.5, "[t]"]})"},
      {"multipart", multipart({text("x"), image("y")}), R"([{"content": "x"}, {"image_content": "y"}])"},
      {"empty multipart", multipart({}), "[]"},
  };
  for (const Case& c : cases) {
    // The case name is streamed so that a failure identifies which item broke.
    EXPECT_EQ(tool_content_item_to_template(c.item, tokens), c.expected) << c.name;
  }
}

// Every malformed or disallowed item must throw a TemplateValidation error whose detail matches
// the expected message exactly.
TEST(ToolContentItem, MissingFieldsAndForbiddenTypesFailWithTheirTexts) {
  struct Case {
    Content item;
    const char* message;
  };
  const Case cases[] = {
      {bare(ContentType::Text), "text content type must have text field"},
      {thinking("t"), "thinking content type cannot be used in tool messages"},
      {bare(ContentType::Image), "image content type must have image field"},
      {bare(ContentType::Document), "document content type must have document field"},
      {bare(ContentType::Multipart), "multipart content type must have multipart field"},
      {bare(ContentType::Unknown), "invalid content type"},
      {multipart({text("ok"), thinking("t")}),
       "thinking content type cannot be used in tool messages"},
      {multipart({text("ok"), document("{}")}), "document content cannot be nested in multipart content"},
      {multipart({multipart({})}), "multipart content cannot be nested in other multipart content"},
      // A multipart item converts its pieces in order: the first bad one is reported.
      {multipart({bare(ContentType::Text), document("{}")}), "text content type must have text field"},
      {multipart({bare(ContentType::Unknown), bare(ContentType::Image)}), "invalid content type"},
  };
  for (const Case& c : cases) {
    try {
      // An empty token map is used so that no escaping step can change the outcome.
      tool_content_item_to_template(c.item, SpecialTokenMap{});
      // Reached only if the conversion returned instead of throwing.
      ADD_FAILURE() << "no error, expected " << c.message;
    } catch (const TavrinError& e) {
      EXPECT_EQ(e.kind(), TavrinError::Kind::TemplateValidation) << c.message;
      EXPECT_EQ(e.detail(), c.message);
    }
  }
}

// Name and description are stored as escaped string contents, so dump() escapes them a second
// time: the name get "x" appears as get \\\"x\\\" in the raw literal. Each schema is turned into
// spaced text, with z still ahead of a, and stored as a string.
TEST(ToolsToTemplate, NameAndDescriptionAsStringInsidesAndTheSchemaAsSpacedText) {
  const std::vector<Tool> tools{
      {"get \"x\"", "line1\nline2", Json::parse(R"({"type":"object","properties":{}})")},
      {"b", "", Json::parse(R"({"z":1,"a":{"s":"k,v:w"}})")},
  };
  EXPECT_EQ(tools_to_template(tools).dump(),
            R"([{"name":"get \\\"x\\\"","definition":{"description":"line1\\nline2",)"
            R"("json_schema":"{\"type\": \"object\", \"properties\": {}}"}},)"
            R"({"name":"b","definition":{"description":"","json_schema":"{\"z\": 1, \"a\": {\"s\": \"k,v:w\"}}"}}])");
  // An empty tool list must give an empty JSON array.
  EXPECT_EQ(tools_to_template({}), Json::array());
}

}  // namespace
}  // namespace orvane_tavrin::templating
