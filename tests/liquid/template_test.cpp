// The engine's interface: parse once and render often, errors with their kind and line, the
// conversion of the JSON context, and the limits that stop runaway templates.
#include "liquid/template.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/json_text.h"

namespace orvane_tavrin::liquid {
namespace {

using ordered_json = orvane_tavrin::json::Json;

// Parses and renders in one step, throwing LiquidError on any fault; an empty object and the
// default RenderLimits are used unless a case passes others.
std::string render(const std::string& source, const ordered_json& context = ordered_json::object(),
                   const RenderLimits& limits = {}) {
  return Template::parse(source).render(context, limits);
}

// Returns the error from whichever stage fails first, parse before render.
LiquidError failure(const std::string& source, const ordered_json& context = ordered_json::object(),
                    const RenderLimits& limits = {}) {
  const auto parsed = try_parse(source);
  if (!parsed.ok()) return parsed.error();
  const auto rendered = try_render(parsed.value(), context, limits);
  if (rendered.ok()) ADD_FAILURE() << source << " rendered " << rendered.value();
  return rendered.ok() ? LiquidError(ErrorKind::Render, 0, "") : rendered.error();
}

TEST(Template, ParsedOnceRendersAgainstManyContexts) {
  const Template t =
      Template::parse("{% for m in messages %}{{ m.role | downcase }}:{{ m.text }};{% endfor %}");
  EXPECT_EQ(t.render(ordered_json::parse(R"({"messages":[{"role":"USER","text":"hi"}]})")), "user:hi;");
  EXPECT_EQ(t.render(ordered_json::parse(R"({"messages":[]})")), "");
  // A null context counts as an empty object, so messages is undefined and the loop writes
  // nothing.
  EXPECT_EQ(t.render(ordered_json()), "");  // null counts as an empty context
}

TEST(Template, ErrorsAsValuesCarryKindLineAndMessage) {
  const auto parsed = try_parse("line one\n{% if x %}\n{% endfor %}");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().kind(), ErrorKind::Syntax);
  // The line reported is that of the mismatched endfor, 3, not the line where the if opened.
  EXPECT_EQ(parsed.error().line(), 3);
  EXPECT_STREQ(parsed.error().what(),
               "Liquid syntax error (line 3): 'endfor' is not a valid delimiter for if tags. use endif");
  EXPECT_THROW(Template::parse("{{ x | nosuchfilter }}"), LiquidError);
}

TEST(Template, SyntaxErrorsReportTheLineOfTheFault) {
  struct Case {
    const char* source;
    int line;
    const char* message_part;
  };
  // Each row gives the source, the line of the fault and a fragment the message must contain; a
  // fragment keeps rows from depending on the whole wording.
  const Case cases[] = {
      {"a\nb\n{{ x | nosuch }}", 3, "unknown filter 'nosuch'"},
      {"{% if a %}\n\n{% unknowntag %}{% endif %}", 3, "unknown tag 'unknowntag'"},
      {"\n{% for x in y %}\nno end", 2, "'for' tag was never closed"},
      {"{% liquid\n  assign a = 1\n  echo a |\n%}", 3, "expected an identifier"},
      {"{% include 'header' %}", 1, "reads no files"},
      {"{% render 'header' %}", 1, "no partial templates"},
      {"x\n{% else %}", 2, "unexpected outer 'else' tag"},
      {"{{ 9223372036854775808 }}", 1, "out of the signed 64-bit range"},
      {"{% assign = 1 %}", 1, "assign"},
      {"{{ x", 1, "not properly terminated"},
  };
  for (const auto& c : cases) {
    const LiquidError e = failure(c.source);
    EXPECT_EQ(e.kind(), ErrorKind::Syntax) << c.source;
    EXPECT_EQ(e.line(), c.line) << c.source;
    // The source and the actual message are streamed so a mismatch shows what was produced.
    EXPECT_NE(e.message().find(c.message_part), std::string::npos) << c.source << " -> " << e.message();
  }
}

TEST(Template, RenderErrorsNameTheFailingNodeOnce) {
  const LiquidError e = failure(
      "{% for i in (1..2) %}\n  {% if true %}\n    {{ 1 | divided_by: 0 }}\n  {% endif %}\n{% endfor %}");
  EXPECT_EQ(e.kind(), ErrorKind::Render);
  EXPECT_EQ(e.line(), 3);
  EXPECT_STREQ(e.what(), "Liquid error (line 3): divided by 0");

  const LiquidError compare = failure("\n{% if '2' > 1 %}{% endif %}");
  EXPECT_EQ(compare.line(), 2);
  EXPECT_EQ(failure("{{ 'a' | upcase: 1 }}").message(),
            "wrong number of arguments for filter 'upcase' (given 1, expected 0)");
  EXPECT_EQ(failure("{{ 'a' | default: 'b', nope: true }}").message(),
            "unknown keyword argument 'nope' for filter 'default'");
}

TEST(Template, IntegersAreSigned64Bit) {
  const ordered_json max = {{"n", std::numeric_limits<std::int64_t>::max()}};
  EXPECT_EQ(render("{{ n }}", max), "9223372036854775807");
  EXPECT_EQ(render("{{ n }}", {{"n", std::numeric_limits<std::int64_t>::min()}}), "-9223372036854775808");
  EXPECT_EQ(render("{{ n | minus: 1 }}", max), "9223372036854775806");

  const LiquidError too_big = failure("{{ n }}", {{"n", std::numeric_limits<std::uint64_t>::max()}});
  EXPECT_EQ(too_big.kind(), ErrorKind::Data);
  EXPECT_EQ(too_big.line(), 0);
  EXPECT_NE(too_big.message().find("18446744073709551615"), std::string::npos);
  // Nested anywhere in the context, even where the template never looks.
  EXPECT_EQ(failure("x", {{"a", {{"b", {1, std::uint64_t{1} << 63}}}}}).kind(), ErrorKind::Data);

  // Each row goes past a bound: max plus one, max times two, abs of min, min divided by -1, and
  // counters incremented from max.
  for (const char* overflow : {"{{ n | plus: 1 }}", "{{ n | times: 2 }}", "{{ m | abs }}",
                               "{{ m | divided_by: -1 }}", "{% increment n %}{% increment n %}"}) {
    const ordered_json ctx = {{"n", std::numeric_limits<std::int64_t>::max()},
                              {"m", std::numeric_limits<std::int64_t>::min()}};
    EXPECT_EQ(failure(overflow, ctx).message(), "integer overflow") << overflow;
  }
}

TEST(Template, ContextMustBeAnObject) {
  // Only a JSON object (or null, as shown above) is accepted as the context; arrays and numbers
  // are Data errors.
  EXPECT_EQ(failure("x", ordered_json::array()).kind(), ErrorKind::Data);
  EXPECT_EQ(failure("x", 5).kind(), ErrorKind::Data);
}

TEST(Template, LimitsTurnRunawayTemplatesIntoRenderErrors) {
  RenderLimits small;
  small.max_iterations = 1000;
  small.max_output_bytes = 4096;
  small.max_work = 100000;
  // The range spans the full signed 64-bit range, yet the loop stops at 1000 iterations rather
  // than running or materialising it.
  EXPECT_EQ(failure("{% for i in (1..9223372036854775807) %}{% endfor %}", {}, small).message(),
            "loop iteration limit exceeded");
  // 500 passes of 10 bytes make 5000 bytes, past the 4096-byte output limit.
  EXPECT_EQ(failure("{% for i in (1..500) %}{{ 'xxxxxxxxxx' }}{% endfor %}", {}, small).message(),
            "output size limit exceeded");
  // s doubles each pass, 2, 4, 8 bytes and on, so the 100000 work budget runs out long before the
  // 30th pass.
  EXPECT_EQ(failure("{% assign s = 'ab' %}{% for i in (1..30) %}{% assign s = s | append: s %}{% endfor %}",
                    {}, small)
                .message(),
            "render work limit exceeded");
  // A huge range is never materialised by a loop that stops early.
  EXPECT_EQ(render("{% for i in (5..9223372036854775807) limit: 2 %}{{ i }}{% endfor %}"), "56");
  // join needs the whole range as an array, and this range is too large to build.
  EXPECT_EQ(failure("{{ (1..9223372036854775807) | join }}").message(), "range too large to use as an array");
}

// The budget counts what a filter costs, not only the size of what it reads and returns: each
// row's filter reads and returns as much as its baseline, but does more work in between.
TEST(Template, WorkBudgetChargesCostlyFiltersInProportion) {
  ordered_json items = ordered_json::array();
  // i % 997 repeats item0 to item2, so uniq has duplicates to drop.
  for (int i = 0; i < 1000; ++i) items.push_back("item" + std::to_string(i % 997));
  std::string words;
  for (int i = 0; i < 30000; ++i) words += "a ";
  const ordered_json ctx = {{"items", items}, {"words", words}};
  RenderLimits limits;
  // A budget between the two costs in each row: reversing 1000 items fits, while sorting or
  // deduplicating them does not.
  limits.max_work = 800'000;

  struct Case {
    const char* baseline;
    const char* costly;
  };
  for (const Case& c : {Case{"{{ items | reverse | size }}", "{{ items | sort | size }}"},
                        Case{"{{ items | reverse | size }}", "{{ items | sort_natural | size }}"},
                        Case{"{{ items | reverse | size }}", "{{ items | uniq | size }}"},
                        Case{"{{ words | truncate: 59999 | size }}", "{{ words | truncatewords: 29999 | size }}"}}) {
    EXPECT_NO_THROW(render(c.baseline, ctx, limits)) << c.baseline;
    EXPECT_EQ(failure(c.costly, ctx, limits).message(), "render work limit exceeded") << c.costly;
  }

  // A split is charged for its parts before it builds them: five million one-character parts
  // fail at once with the default budget, instead of taking half a gigabyte first.
  EXPECT_EQ(failure("{{ s | split: '' | size }}", {{"s", std::string(5'000'000, 'x')}}).message(),
            "render work limit exceeded");
  // With no comma in the text, splitting yields one part, which stays within the default budget.
  EXPECT_EQ(render("{{ s | split: ',' | size }}", {{"s", std::string(5'000'000, 'x')}}), "1");
}

TEST(Template, DeepNestingIsAnErrorNotACrash) {
  std::string blocks;
  for (int i = 0; i < 5000; ++i) blocks += "{% if true %}";
  // 5000 nested ifs exceed the block nesting limit and fail with an error, not by exhausting the
  // stack.
  EXPECT_EQ(failure(blocks).message(), "nesting too deep");
  EXPECT_EQ(failure("{{ " + std::string(5000, '[') + "'a'" + std::string(5000, ']') + " }}").message(),
            "expression nested too deeply");
  std::string liquid = "{% liquid";
  for (int i = 0; i < 5000; ++i) liquid += " liquid";
  EXPECT_EQ(failure(liquid + " %}").message(), "nesting too deep");

  ordered_json deep = 1;
  for (int i = 0; i < 1000; ++i) deep = ordered_json::array({deep});
  // A context 1000 arrays deep is rejected as a Data error before the template looks at it.
  EXPECT_EQ(failure("{{ d }}", {{"d", deep}}).kind(), ErrorKind::Data);
}

TEST(Template, UnclosedDelimitersInsideRawAndCommentBodies) {
  // Every `{{` here starts a token that cannot end; the lexer must not rescan the rest for each.
  const std::string braces(200000, '{');
  EXPECT_EQ(render("{% raw %}" + braces + "{% endraw %}"), braces);
  // An unclosed comment or raw body fails once, naming its tag, after a single pass over the
  // 200000 braces.
  EXPECT_EQ(failure("{% comment %}" + braces + "x").message(), "'comment' tag was never closed");
  EXPECT_EQ(failure("{% raw %}" + braces).message(), "'raw' tag was never closed");
}

}  // namespace
}  // namespace orvane_tavrin::liquid
