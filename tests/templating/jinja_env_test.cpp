/*
 * Checks the Jinja environment built for chat templates: how the template source's whitespace is
 * handled, how syntax errors are reported, which filters, tests and globals exist, lenient
 * undefined values with no autoescaping, the limit on nested calls, and the tojson filter's format
 * and errors. Two helpers wrap rendering: render returns the output and lets errors propagate,
 * while render_error returns the error message, or the fixed text "no error" when rendering
 * succeeds.
 */
#include "templating/jinja_env.h"

#include <gtest/gtest.h>

#include "templating/json_text.h"

namespace orvane_tavrin::templating {
namespace {

using json::Json;

// Builds the environment and renders in one step, so each test covers both parsing and rendering.
std::string render(const std::string& source, const Json& context = Json::object()) {
  return get_jinja_env("chat_template.jinja", source).chat_template.render(context);
}

// Callers either compare against "no error" or search the message for a phrase.
std::string render_error(const std::string& source, const Json& context = Json::object()) {
  try {
    render(source, context);
  } catch (const jinja::TemplateError& e) {
    return e.what();
  }
  return "no error";
}

// One final newline, LF or CRLF, is stripped from the template; a second newline stays in the
// output.
TEST(JinjaEnv, TrailingNewlineRules) {
  EXPECT_EQ(render("a\n"), "a");
  EXPECT_EQ(render("a\n\n"), "a\n");
  EXPECT_EQ(render("a\r\n"), "a");
}

TEST(JinjaEnv, BlockTagLineContributesNothing) {
  // Lines holding only indentation and a block tag vanish completely, including their newline, so
  // the output reads as if those lines were absent.
  EXPECT_EQ(render("x\n    {% if true %}\ny\n    {% endif %}\nz"), "x\ny\nz");
}

TEST(JinjaEnv, SyntaxErrorNamesTemplateAndLine) {
  try {
    // Building the environment alone must throw: syntax is checked before any render.
    get_jinja_env("chat_template.jinja", "line one\n{% if %}");
    FAIL() << "expected a syntax error";
  } catch (const jinja::TemplateError& e) {
    EXPECT_EQ(e.kind(), jinja::TemplateError::Kind::Syntax);
    EXPECT_EQ(e.template_name(), "chat_template.jinja");
    EXPECT_EQ(e.line(), 2);
  }
}

TEST(JinjaEnv, StandardFiltersTestsAndGlobalsAreOffered) {
  for (const char* filter :
       {"safe", "escape", "e", "lower", "upper", "title", "capitalize", "replace", "length", "count", "dictsort",
        "items", "reverse", "trim", "join", "split", "lines", "default", "d", "round", "abs", "int", "float", "attr",
        "first", "last", "min", "max", "sort", "list", "string", "bool", "batch", "slice", "sum", "indent", "select",
        "reject", "selectattr", "rejectattr", "map", "groupby", "unique", "chain", "zip", "pprint", "format",
        "tojson"}) {
    // Only compilation is checked; x is never defined, so this says nothing about each filter's
    // behaviour.
    EXPECT_NO_THROW(get_jinja_env("chat_template.jinja", std::string("{{ x|") + filter + " }}")) << filter;
  }
  for (const char* test :
       {"undefined", "defined", "none", "safe", "escaped", "boolean", "odd", "even", "divisibleby", "number",
        "integer", "int", "float", "string", "sequence", "iterable", "mapping", "startingwith", "endingwith",
        "lower", "upper", "sameas", "eq", "equalto", "ne", "lt", "lessthan", "le", "gt", "greaterthan", "ge", "in",
        "true", "false", "filter", "test"}) {
    EXPECT_NO_THROW(get_jinja_env("chat_template.jinja", std::string("{{ x is ") + test + " }}")) << test;
  }
  // The operator-named tests are reached by name only, as filters such as select take them.
  EXPECT_EQ(render("{% for op in ['==', '!=', '<', '<=', '>', '>='] %}{{ [1, 2, 3]|select(op, 2)|list }}{% endfor %}"),
            "[2][1, 3][1][1, 2][3][2, 3]");
  // The four globals must exist; booleans print in Python style, as True and False.
  EXPECT_EQ(render("{{ range is defined }} {{ dict is defined }} {{ namespace is defined }} {{ debug is defined }}"),
            "True True True True");
}

TEST(JinjaEnv, UndefinedIsLenientAndNothingIsEscaped) {
  // Trace: missing prints nothing, the loop runs zero times, "is defined" prints False, then True,
  // then the default d, m.key on an empty object is undefined and prints False, and the if adds
  // nothing.
  EXPECT_EQ(render("[{{ missing }}]{% for x in missing %}x{% endfor %}{{ missing is defined }} "
                   "{{ missing is undefined }} {{ missing|default('d') }} {{ m.key is defined }}{% if missing %}!{% endif %}",
                   Json{{"m", Json::object()}}),
            "[]False True d False");
  // No autoescaping: angle brackets, ampersands and quotes come out as given.
  EXPECT_EQ(render("{{ s }}", Json{{"s", "<a & 'b'>"}}), "<a & 'b'>");
}

TEST(JinjaEnv, CallsNestAtMostFiveHundredDeep) {
  const std::string source =
      "{% macro down(n) %}{% if n > 0 %}{{ down(n - 1) }}{% else %}bottom{% endif %}{% endmacro %}{{ down(depth) }}";
  // 450 nested calls succeed and 600 fail, so the limit lies between them; only that some error
  // occurs is checked, not its message.
  EXPECT_EQ(render(source, Json{{"depth", 450}}), "bottom");
  EXPECT_NE(render_error(source, Json{{"depth", 600}}), "no error");
}

TEST(ToJson, InsertionOrderSpacingAndStringsKeptIntact) {
  const Json context = Json::parse(R"({"v": {"b": "x,y:z", "a": [1, 2.5, null, true]}})");
  // Keys keep insertion order (b before a), and separators get a space after them, while commas
  // and colons inside strings are left alone.
  EXPECT_EQ(render("{{ v|tojson }}", context), R"({"b": "x,y:z", "a": [1, 2.5, null, true]})");
  // Non-ASCII and HTML characters stay raw; only the quote and the newline are escaped.
  EXPECT_EQ(render("{{ s|tojson }}", Json{{"s", "q\"\n\xC3\xA9<&>'"}}), "\"q\\\"\\n\xC3\xA9<&>'\"");
  // An undefined value is written as null instead of failing.
  EXPECT_EQ(render("{{ missing|tojson }}"), "null");
  // Separators inside keys and after escaped quotes stay unspaced.
  EXPECT_EQ(render("{{ {'k\\\",:': ['\\\\', ',']}|tojson }}"), R"({"k\",:": ["\\", ","]})");
}

// tojson walks engine values, which the context converted from JSON, through the shared text writer;
// what comes out must be the JSON it started as, spaced, for every kind of value a context can hold.
TEST(ToJson, AgreesWithTheSpacedJsonWriter) {
  for (const char* text : {"null", "true", "false", "0", "-9223372036854775808", "9223372036854775807",
                           "18446744073709551615", "2.0", "-0.5", "1e+16", "1.5e-05", "0.1", "123456789.125",
                           R"("")", R"("a,b:c\"d")", R"("\u0000\u001f\b\t\n\f\r")", "\"\u00e9\u4e2d/<>&'\x7f\"",
                           "[]", "{}", "[[], {}, [null]]", R"({"b": 1, "a": {"y": [1, "x,y"], "x": {}}})",
                           R"({"k,\":": ":,"})", R"([1, 2.5, "s", true, null, {"z": [{"q": "\\"}]}])",
                           // Strings are copied eight bytes at a time between the bytes to escape:
                           // these put such bytes at either end of a word, both sides of a word boundary,
                           // in the tail, and next to the bytes that need none.
                           R"("abcdefgh")", R"("abcdefghijklmnop")", R"("abcdefg\"hijklmnopqrstu\\vw")",
                           R"("\nbcdefgh\u001fjklmnop\rq")", R"("abcdefghijklmno\tpqrstuvwx\"")",
                           R"(" !#[]~\u007f\u00ff\u001f01234567 ")", R"({"abcdefgh\nijkl": "\u00e9\u00e9\u00e9\u4e2d\"\u00e9 text"})"}) {
    const Json value = json::parse(text);
    // The expected text is the compact writer's output passed through the spacer, so both paths
    // must agree byte for byte on numbers, escapes and key order.
    EXPECT_EQ(render("{{ v|tojson }}", Json{{"v", value}}), add_spaces_to_json_encoding(json::write_compact(value)))
        << text;
  }
}

TEST(ToJson, IntegersAboveTheSignedRangeKeepTheirDigits) {
  const Json context = Json::parse(R"({"big": 18446744073709551615, "edge": 9223372036854775808})");
  // Integers above the signed 64-bit range stay integers: all digits are printed, they compare,
  // and they test as integer, not float.
  EXPECT_EQ(render("{{ big|tojson }} {{ [edge]|tojson }} {{ big }} {{ big > 1 }} {{ big is integer }} {{ big is float }}",
                   context),
            "18446744073709551615 [9223372036854775808] 18446744073709551615 True True False");
}

// tojson marks its result safe, so the e filter leaves the quoted < unescaped and "is escaped"
// holds.
TEST(ToJson, ResultIsSafe) { EXPECT_EQ(render("{{ ('<'|tojson)|e }} {{ ('<'|tojson) is escaped }}"), "\"<\" True"); }

TEST(ToJson, ArgumentsAndUnserializableValuesAreRenderErrors) {
  // tojson accepts no arguments, positional or keyword; non-string mapping keys, the range global
  // and an infinite float (1e308 * 10) each fail with the serialize message.
  EXPECT_NE(render_error("{{ v|tojson(indent=2) }}").find("too many arguments"), std::string::npos);
  EXPECT_NE(render_error("{{ v|tojson(2) }}").find("too many arguments"), std::string::npos);
  EXPECT_NE(render_error("{{ {1: 'a'}|tojson }}").find("cannot serialize to JSON"), std::string::npos);
  EXPECT_NE(render_error("{{ range|tojson }}").find("cannot serialize to JSON"), std::string::npos);
  EXPECT_NE(render_error("{{ (1e308 * 10)|tojson }}").find("cannot serialize to JSON"), std::string::npos);
}

}  // namespace
}  // namespace orvane_tavrin::templating
