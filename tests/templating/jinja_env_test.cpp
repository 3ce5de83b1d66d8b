#include "templating/jinja_env.h"

#include <gtest/gtest.h>

namespace orvane_tavrin::templating {
namespace {

using json::Json;

std::string render(const std::string& source, const Json& context = Json::object()) {
  return get_jinja_env("chat_template.jinja", source).chat_template.render(context);
}

std::string render_error(const std::string& source, const Json& context = Json::object()) {
  try {
    render(source, context);
  } catch (const jinja::TemplateError& e) {
    return e.what();
  }
  return "no error";
}

TEST(JinjaEnv, TrailingNewlineRules) {
  EXPECT_EQ(render("a\n"), "a");
  EXPECT_EQ(render("a\n\n"), "a\n");
  EXPECT_EQ(render("a\r\n"), "a");
}

TEST(JinjaEnv, BlockTagLineContributesNothing) {
  EXPECT_EQ(render("x\n    {% if true %}\ny\n    {% endif %}\nz"), "x\ny\nz");
}

TEST(JinjaEnv, SyntaxErrorNamesTemplateAndLine) {
  try {
    get_jinja_env("chat_template.jinja", "line one\n{% if %}");
    FAIL() << "expected a syntax error";
  } catch (const jinja::TemplateError& e) {
    EXPECT_EQ(e.kind(), jinja::TemplateError::Kind::Syntax);
    EXPECT_EQ(e.template_name(), "chat_template.jinja");
    EXPECT_EQ(e.line(), 2);
  }
}

TEST(ToJson, InsertionOrderSpacingAndStringsKeptIntact) {
  const Json context = Json::parse(R"({"v": {"b": "x,y:z", "a": [1, 2.5, null, true]}})");
  EXPECT_EQ(render("{{ v|tojson }}", context), R"({"b": "x,y:z", "a": [1, 2.5, null, true]})");
  EXPECT_EQ(render("{{ s|tojson }}", Json{{"s", "q\"\n\xC3\xA9<&>'"}}), "\"q\\\"\\n\xC3\xA9<&>'\"");
  EXPECT_EQ(render("{{ missing|tojson }}"), "null");
  // Separators inside keys and after escaped quotes stay unspaced.
  EXPECT_EQ(render("{{ {'k\\\",:': ['\\\\', ',']}|tojson }}"), R"({"k\",:": ["\\", ","]})");
}

TEST(ToJson, ResultIsSafe) { EXPECT_EQ(render("{{ ('<'|tojson)|e }} {{ ('<'|tojson) is escaped }}"), "\"<\" True"); }

TEST(ToJson, ArgumentsAndUnserializableValuesAreRenderErrors) {
  EXPECT_NE(render_error("{{ v|tojson(indent=2) }}").find("too many arguments"), std::string::npos);
  EXPECT_NE(render_error("{{ v|tojson(2) }}").find("too many arguments"), std::string::npos);
  EXPECT_NE(render_error("{{ {1: 'a'}|tojson }}").find("cannot serialize to JSON"), std::string::npos);
  EXPECT_NE(render_error("{{ range|tojson }}").find("cannot serialize to JSON"), std::string::npos);
  EXPECT_NE(render_error("{{ (1e308 * 10)|tojson }}").find("cannot serialize to JSON"), std::string::npos);
}

}  // namespace
}  // namespace orvane_tavrin::templating
