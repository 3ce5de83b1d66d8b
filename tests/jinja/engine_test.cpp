// The engine API, error locations, and the bounds that hold against hostile templates.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "jinja/environment.h"
#include "jinja/renderer.h"
#include "memory/false_restrict_warning.h"
#include "chat_options.h"

namespace orvane_tavrin::jinja {
namespace {

using json::Json;

std::string render(const std::string& source, const Json& context = Json::object(), EnvironmentOptions options = chat_options()) {
  return Environment(options).compile("t.jinja", source).render(context);
}

// Returns the error of compiling and rendering, or "" when there is none.
TemplateError error_of(const std::string& source, EnvironmentOptions options = chat_options()) {
  try {
    render(source, Json::object(), options);
  } catch (const TemplateError& e) {
    return e;
  }
  ADD_FAILURE() << "no error for: " << source.substr(0, 80);
  return TemplateError(TemplateError::Kind::Render, "", "", 0);
}

TEST(Environment, DefaultsKeepWhitespaceAndChatOptionsTrimIt) {
  const std::string source = "a\n  {% if true %}\nb\n  {% endif %}\n";
  EXPECT_EQ(render(source, Json::object(), EnvironmentOptions{}), "a\n  \nb\n  ");
  EXPECT_EQ(render(source), "a\nb\n");
  EnvironmentOptions keep = chat_options();
  keep.keep_trailing_newline = true;
  EXPECT_EQ(render("x\n", Json::object(), keep), "x\n");
}

// With lstrip_after_tags the blanks between a tag's end and the next block tag or comment go too; a line
// start still counts as it always did.
TEST(Environment, LstripAfterTagsAlsoStripsBlanksThatFollowATag) {
  struct Case {
    const char* source;
    const char* line_start_only;
    const char* after_tags;
  };
  const Case cases[] = {
      {"{% if true %}  {% if true %}x{% endif %}{% endif %}", "  x", "x"},
      {"{# note #}\t {% if true %}x{% endif %}", "\t x", "x"},
      {"{{ 'a' }}  {% if true %}b{% endif %}", "a  b", "ab"},
      {"{{ 'a' }} {# note #}b", "a b", "ab"},
      {"{% raw %} {% endraw %}", " ", ""},
      {"{{ 'a' }} b {% if true %}c{% endif %}", "a b c", "a b c"},   // not blanks alone
      {"{{ 'a' }}  {%+ if true %}b{% endif %}", "a  b", "a  b"},     // the plus marker keeps them
      {"{{ 'a' }}  {{ 'b' }}", "a  b", "a  b"},                       // before an expression
      {"{{ 'a' }}\f\v{% if true %}b{% endif %}", "a\f\vb", "ab"},      // other ASCII blanks too
      {"x\n \t{% if true %}y{% endif %}", "x\ny", "x\ny"},            // at a line start, as before
      {"x\r  {% if true %}y{% endif %}", "x\ny", "x\ny"},             // a carriage return ends a line
      {"  {% if true %}y{% endif %}", "y", "y"},                        // the template's start
  };
  EnvironmentOptions after_tags = chat_options();
  after_tags.lstrip_after_tags = true;
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.source), c.line_start_only) << c.source;
    EXPECT_EQ(render(c.source, Json::object(), after_tags), c.after_tags) << c.source;
  }
}

TEST(Environment, ExtraFilterReplacesAndOnlyReachesLaterTemplates) {
  Environment env(chat_options());
  const Template before = env.compile("a", "{{ 'x'|upper }}");
  env.add_filter("upper", [](Renderer& r, const Value& v, CallArgs&) { return Value::string(r.budget(), "<" + v.to_str() + ">"); });
  EXPECT_EQ(env.compile("b", "{{ 'x'|upper }}").render(Json::object()), "<x>");
  EXPECT_EQ(before.render(Json::object()), "X");
  EXPECT_THROW(env.compile("c", "{{ 1|nosuch }}"), TemplateError);
}

TEST(Environment, ContextKeepsKeyOrderAndNumberKinds) {
  const Json context = Json::parse(R"({"m": {"z": 1, "a": 2.0, "k": 9007199254740993}})");
  EXPECT_EQ(render("{% for k, v in m.items() %}{{ k }}={{ v }} {% endfor %}", context), "z=1 a=2.0 k=9007199254740993 ");
  EXPECT_EQ(render("[{{ x }}]", Json::array({1})), "[]");  // a non-object context gives no variables
}

TEST(Errors, SyntaxAndRenderErrorsCarryNameAndLineOnce) {
  struct Case {
    const char* source;
    TemplateError::Kind kind;
    int line;
  } cases[] = {
      {"a\nb\n{% if x %}", TemplateError::Kind::Syntax, 3},
      {"{% for x in y %}\n{% endif %}", TemplateError::Kind::Syntax, 2},
      {"{{ 'a' ~\n\n 'b' + }}", TemplateError::Kind::Syntax, 3},
      {"{# unterminated\n\n", TemplateError::Kind::Syntax, 1},
      {"ok\n\n{{ 1 / 0 }}", TemplateError::Kind::Render, 3},
      {"{% macro m() %}\n\n{{ missing.attr }}\n{% endmacro %}\n{{ m() }}", TemplateError::Kind::Render, 3},
      {"{% for x in [1] %}\n  {{ x + 'a' }}\n{% endfor %}", TemplateError::Kind::Render, 2},
      {"{% include 'other' %}", TemplateError::Kind::Syntax, 1},
      // Printed text sums are built in the output; a failing part still reports its own line.
      {"{{ 'start' }}\n{{ 'x'\n + 'y'\n + missing.attr }}", TemplateError::Kind::Render, 4},
      {"{{ 'x' +\n 'y' +\n 1 }}", TemplateError::Kind::Render, 2},
  };
  for (const auto& c : cases) {
    const TemplateError e = error_of(c.source);
    EXPECT_EQ(e.kind(), c.kind) << c.source;
    EXPECT_EQ(e.line(), c.line) << c.source;
    EXPECT_EQ(e.template_name(), "t.jinja");
    const std::string what = e.what();
    EXPECT_EQ(what.find("t.jinja:"), 0u) << what;
    EXPECT_EQ(what.find("t.jinja:", 1), std::string::npos) << "wrapped twice: " << what;
  }
}

// A message quotes template data whole, U+0000 included.
TEST(Errors, MessagesKeepTheirNulBytes) {
  try {
    Environment(chat_options()).compile("t.jinja", "{{ x|map(x) }}").render(Json{{"x", std::string("a\0b", 3)}});
    ADD_FAILURE() << "no error";
  } catch (const TemplateError& e) {
    EXPECT_NE(e.display().find(std::string("'a\0b'", 5)), std::string::npos) << e.display();
    EXPECT_EQ(e.display(), "t.jinja:1: " + e.message());
  }
}

TEST(Errors, UndefinedIsLenientUntilLookedInto) {
  EXPECT_EQ(render("[{{ u }}{{ u|upper }}{{ u|length }}{% for x in u %}x{% endfor %}{{ d.missing }}]", Json{{"d", Json::object()}}), "[0]");
  EXPECT_NE(std::string(error_of("{{ u.x }}").what()).find("'u' is undefined"), std::string::npos);
  EXPECT_NE(std::string(error_of("{% set d = {} %}{{ d.a.b }}").what()).find("no attribute 'a'"), std::string::npos);
  EXPECT_NE(std::string(error_of("{{ f() }}").what()).find("'f' is undefined"), std::string::npos);
}

TAVRIN_FALSE_RESTRICT_WARNING_OFF
TEST(Errors, RepeatedKeywordArgumentIsASyntaxError) {
  std::string many = "{{ f(";
  for (int i = 0; i < 20; ++i) many += "a" + std::to_string(i) + "=1, ";
  for (const std::string& source : {std::string("{{ namespace(a=1,\n a=2) }}"), many + "a3=2) }}"}) {
    const TemplateError e = error_of(source);
    EXPECT_EQ(e.kind(), TemplateError::Kind::Syntax) << source;
    EXPECT_NE(std::string(e.what()).find("keyword argument repeated: a"), std::string::npos) << e.what();
  }
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

// A loop stops once an iteration ran nothing and the iterations left would decide alike. The
// stop shows in the budget: each idle iteration here compares two long lists, which over every
// iteration would cost far more than the bound allows. Outputs checked against Python Jinja2.
TEST(Loops, StopOnceTheIterationsLeftWouldRunNothing) {
  EnvironmentOptions small = chat_options();
  small.limits.max_work_steps = 100000;
  const std::string lists = "{% set big = range(800)|list %}{% set other = range(800)|list %}";
  const std::pair<const char*, const char*> cases[] = {
      // A condition that stays false, its branch never taken.
      {"{% for i in range(2000) %}{% if big != other %}x{% endif %}{% endfor %}", ""},
      // A flag scan: once the flag is down, the guard leading the `and` keeps every condition false.
      {"{% set ns = namespace(on=true, hits=0) %}{% for i in range(2000) %}"
       "{% if big == other and ns.on and i > 0 %}{% set ns.on = false %}{% set ns.hits = ns.hits + 1 %}{% endif %}"
       "{% endfor %}{{ ns.hits }}",
       "1"},
      // Leading `set`s of the iteration's own variables: an invariant, and an invariant minus a counter.
      {"{% set ns = namespace(on=true, at=-1) %}{% for i in range(2000) %}{% set same = big == other %}"
       "{% set index = 1999 - loop.index0 %}{% if ns.on and index == 1990 %}{% set ns.on = false %}{% set ns.at = index %}"
       "{% endif %}{% endfor %}{{ ns.at }}",
       "1990"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(render(lists + source, Json::object(), small), expected) << source;
}

// A loop's frame is kept for its next run: nothing set in one run may show in the next, and a frame
// something holds on to (a caller) is left alone. Outputs checked against Python Jinja2.
TEST(Loops, EachRunStartsFromAnEmptyFrame) {
  const std::pair<const char*, const char*> cases[] = {
      {"{% for r in [1, 2] %}{% for x in [r] %}{% if r == 1 %}{% set y = 'set' %}{% endif %}{{ y is defined }}{% endfor %}{% endfor %}",
       "TrueFalse"},
      {"{% macro outer() %}[{{ caller() }}]{% endmacro %}"
       "{% for r in [1, 2] %}{% for x in [r, r + 2] %}{% call outer() %}{{ x }}{% endcall %}{% endfor %}{% endfor %}",
       "[1][3][2][4]"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(render(source), expected) << source;
}

// Every iteration runs where a later one could still do something: print, change state through a
// call or a filter, decide on the iteration's own values, or fail. Outputs checked against Python
// Jinja2.
TEST(Loops, EveryIterationRunsWhereALaterOneCouldDoSomething) {
  const std::pair<const char*, const char*> cases[] = {
      // A later condition reads the loop's own variables, unguarded or past a guard that holds.
      {"{% set ns = namespace(f=false) %}{% for i in range(5) %}{% if ns.f %}{% elif i == 3 %}3{% endif %}{% endfor %}", "3"},
      {"{% set ns = namespace(go=true) %}{% for i in range(5) %}{% if ns.go and i == 3 %}3{% endif %}{% endfor %}", "3"},
      {"{% for i in range(3) %}{% set x = i %}{% if x == 2 %}2{% endif %}{% endfor %}", "2"},
      {"{% for i in range(4) %}{% if loop.cycle(false, true) %}{{ i }}{% endif %}{% endfor %}", "13"},
      {"{% set ns = namespace(v=1) %}{% for x in [1, 1, 2, 2, 3] %}{% if ns.v and loop.changed(x) %}{{ x }}{% endif %}{% endfor %}", "123"},
      // The branch taken prints.
      {"{% for i in range(3) %}{% if false %}{% else %}e{% endif %}{% endfor %}", "eee"},
      // A macro called from the condition changes a namespace.
      {"{% set ns = namespace(c=0) %}{% macro bump() %}{% set ns.c = ns.c + 1 %}{% endmacro %}"
       "{% for i in range(5) %}{% if ns.c > 100 or bump() %}{% endif %}{% endfor %}{{ ns.c }}",
       "5"},
      // The leading `set` changes a namespace.
      {"{% set ns = namespace(n=0) %}{% for i in range(4) %}{% set ns.n = ns.n + 1 %}{% if ns.n > 100 %}{% endif %}{% endfor %}{{ ns.n }}", "4"},
      // A list the body extends, up to where the condition turns false.
      {"{% set l = [1] %}{% for x in l %}{% if l|length < 3 %}{% set _ = l.append(x + 1) %}{% endif %}{% endfor %}{{ l }}", "[1, 2, 3]"},
      {"{% set ns = namespace(found=false, role=none) %}{% for r in ['tool', 'user', 'tool', 'assistant'][::-1] %}"
       "{% if not ns.found %}{% if r != 'tool' %}{% set ns.role = r %}{% set ns.found = true %}{% endif %}{% endif %}{% endfor %}"
       "{{ ns.role }}",
       "assistant"},
      // A loop that stopped early completed an iteration: its else branch does not run.
      {"{% set ns = namespace(f=false) %}{% for i in range(3) %}{% if ns.f %}{% endif %}{% else %}none{% endfor %}", ""},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(render(source), expected) << source;

  // A filter the environment added may have effects, so a condition using it runs every time.
  int calls = 0;
  Environment env(chat_options());
  env.add_filter("tick", [&calls](Renderer&, const Value& v, CallArgs&) {
    ++calls;
    return v;
  });
  const std::string scan = "{% set ns = namespace(f=false) %}{% for i in range(5) %}{% if ns.f|tick %}{% endif %}{% endfor %}";
  EXPECT_EQ(env.compile("t.jinja", scan).render(Json::object()), "");
  EXPECT_EQ(calls, 5);
  // Later iterations may fail where the first did not: a counter subtracted from an integer near the
  // limit overflows in the fourth, and the second item does not unpack into two names.
  EXPECT_NE(std::string(error_of("{% set ns = namespace(f=false) %}{% for i in range(5) %}"
                                 "{% set x = -9223372036854775806 - loop.index0 %}{% if ns.f %}{% endif %}{% endfor %}")
                            .what())
                .find("integer overflow"),
            std::string::npos);
  EXPECT_NE(std::string(error_of("{% set ns = namespace(f=false) %}{% for a, b in [[1, 2], [3]] %}{% if ns.f %}{% endif %}{% endfor %}").what())
                .find("not enough values to unpack"),
            std::string::npos);
}

// A filter the environment added may call back into the template (a macro that changes a dict);
// what was read before the call must be the value it was then, whatever the call frees or moves.
TEST(Effects, CallbacksFromFiltersDoNotInvalidateValuesReadBeforeThem) {
  Environment env(chat_options());
  env.add_filter("callit", [](Renderer& r, const Value& v, CallArgs& args) {
    CallArgs none;
    r.call(args.positional.at(0), none);
    return v;
  });
  const std::string grow =
      "{% set d = {'inner': {'x': 1}} %}{% macro grow() %}"
      "{% set _ = d.update({'inner': {'x': 2}, 'a': 1, 'b': 2, 'c': 3, 'e': 4, 'f': 5, 'g': 6}) %}{% endmacro %}";
  // Outputs checked against Python Jinja2 with the same filter.
  const std::pair<const char*, const char*> cases[] = {
      {"{{ d.inner['x'|callit(grow)] }}", "1"},
      {"{{ d.inner.x == 1|callit(grow) }}", "True"},
      {"{% if d.inner.x == 1|callit(grow) %}y{% endif %}", "y"},
      {"{{ d.inner.x < 2|callit(grow) < 3 }}", "True"},
      {"{{ d.inner['x'] ~ ('x'|callit(grow)) }}", "1x"},
      // A built-in filter that applies an added one by name has the added one's effects.
      {"{{ d.inner.x ~ ([1]|map('callit', grow)|first) }}", "11"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(env.compile("t.jinja", grow + source).render(Json::object()), expected) << source;
}

// String escapes give UTF-8: a surrogate pair spelled as two escapes is its one character, and a
// surrogate without its partner, which UTF-8 cannot hold, is U+FFFD.
TEST(Strings, EscapesGiveUtf8EvenForSurrogates) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\U0001F600")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00|\uDBFF\uDFFF")", "\xF0\x9F\x98\x80|\xF4\x8F\xBF\xBF"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // low then high is no pair
      {R"("\ud83dx\ude00")", "\xEF\xBF\xBDx\xEF\xBF\xBD"},              // the halves must touch
      {R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\U0000d800")", "\xEF\xBF\xBD"},
      {R"("\ud83d\ude0")", "\xEF\xBF\xBD\\ude0"},                      // a short escape stays text
      {R"("\xff\0\101")", std::string("\xC3\xBF\0A", 4)},
  };
  for (const auto& [literal, expected] : cases) EXPECT_EQ(render(std::string("{{ ") + literal + " }}"), expected) << literal;
}

// Invalid UTF-8 counts one character per byte that is not part of a whole character, as Python reads
// it with surrogateescape; length, iteration and indexing agree on that.
TEST(Strings, InvalidUtf8CountsTheSameEverywhere) {
  const std::pair<const char*, const char*> cases[] = {
      {"\x80" "ab", "3 3 b"}, {"\xC3" "x", "2 2 x"}, {"\xE3\x81", "2 2 \x81"}, {"\xC3\xA9" "t" "\xC3\xA9", "3 3 \xC3\xA9"}};
  for (const auto& [text, expected] : cases) {
    const std::string s = text;
    EXPECT_EQ(render("{% set s = '" + s + "' %}{{ s|length }} {{ s|list|length }} {{ s[-1] }}"), expected) << s;
  }
}

TEST(Limits, MacroRecursionStopsAtFiveHundredCalls) {
  EnvironmentOptions options = chat_options();
  const std::string countdown = "{% macro f(n) %}{% if n > 0 %}{{ f(n - 1) }}{% else %}done{% endif %}{% endmacro %}";
  EXPECT_EQ(render(countdown + "{{ f(499) }}", Json::object(), options), "done");
  EXPECT_NE(std::string(error_of(countdown + "{{ f(500) }}", options).what()).find("maximum recursion depth exceeded"), std::string::npos);
  // Recursive loops count against the same limit.
  options.limits.max_call_depth = 100;
  const std::string tree = "{% for n in t recursive %}{{ loop(n) }}{% endfor %}";
  Json deep = Json::array();
  for (int i = 0; i < 150; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  try {
    Environment(options).compile("t", tree).render(Json{{"t", deep}});
    ADD_FAILURE() << "recursive loop went past the call limit";
  } catch (const TemplateError& e) {
    EXPECT_NE(std::string(e.what()).find("maximum recursion depth exceeded"), std::string::npos);
  }
}

TEST(Limits, StackGuardStopsDeepRecursionBeforeTheStackEnds) {
  EnvironmentOptions options = chat_options();
  options.limits.max_call_depth = 1000000;
  const std::string source = "{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}";
  EXPECT_NE(std::string(error_of(source, options).what()).find("maximum recursion depth exceeded"), std::string::npos);
}

TEST(Limits, DeepNestingIsASyntaxErrorNotACrash) {
  for (const std::string open : {"(", "[", "{'a':", "not ", "-", "x|f("}) {
    std::string source = "{{ ";
    for (int i = 0; i < 5000; ++i) source += open;
    EXPECT_THROW(render(source), TemplateError) << open;
  }
  std::string blocks;
  for (int i = 0; i < 20000; ++i) blocks += "{% if true %}";
  EXPECT_THROW(render(blocks), TemplateError);
}

// Chains of + are summed into one buffer while the sum is text; the results, the errors with their
// lines and the size bound must stay those of adding pair by pair.
TEST(Expressions, ChainedPlusMatchesPairwiseAddition) {
  std::string twenty = "{{ '0'";
  for (int i = 1; i < 20; ++i) twenty += " + '" + std::to_string(i) + "'";
  twenty += " }}";
  EXPECT_EQ(render(twenty + "|{{ [1] + [2] + [3] }}|{{ 1 + 2 + 3.5 }}|{{ 'a' + ('b' + 'c') + 'd' }}|{% set s = 'q' %}{{ s + s + s }}{{ s }}"),
            "012345678910111213141516171819|[1, 2, 3]|6.5|abcd|qqqq");
  const TemplateError mixed = error_of("{{ 'a'\n + 'b'\n + 1\n + 'c' }}");
  EXPECT_EQ(mixed.line(), 3);
  EXPECT_NE(std::string(mixed.what()).find("for +: 'str' and 'int'"), std::string::npos) << mixed.what();
  EXPECT_EQ(error_of("{{ 'a' + 'b' + u }}").kind(), TemplateError::Kind::Render);
  EnvironmentOptions small = chat_options();
  small.limits.max_output_bytes = 1 << 20;
  EXPECT_NE(std::string(error_of("{% set x = 'x' * 600000 %}{{ 'a' + x + x }}", small).what()).find("too large"), std::string::npos);
}

TEST(Limits, OutputRangeAndWorkAreBounded) {
  EnvironmentOptions small = chat_options();
  small.limits.max_output_bytes = 1 << 20;
  small.limits.max_range_length = 1000;
  // Text built counts as work too: the bounds on sizes are reached under the default work bound.
  const EnvironmentOptions sized = small;
  small.limits.max_work_steps = 100000;
  EXPECT_NE(std::string(error_of("{% for i in range(1000) %}{{ 'x' * 2000 }}{% endfor %}", sized).what()).find("output too large"), std::string::npos);
  EXPECT_NE(std::string(error_of("{{ 'ab' * 100000000000 }}", small).what()).find("too large"), std::string::npos);
  EXPECT_EQ(render("[{{ '' * 22222222226 }}{{ [] * 22222222226 }}]", Json::object(), small), "[[]]");
  EXPECT_NE(std::string(error_of("{{ range(1001)|length }}", small).what()).find("range"), std::string::npos);
  // A loop over range() counts without building the list, under the same bound.
  EXPECT_NE(std::string(error_of("{% for i in range(1001) %}{% endfor %}", small).what()).find("range() is too long"), std::string::npos);
  EXPECT_NE(std::string(error_of("{% for i in range(999) %}{% for j in range(999) %}{% endfor %}{% endfor %}", small).what()).find("too many"), std::string::npos);
  EXPECT_NE(std::string(error_of("{% set ns = namespace(s='x') %}{% for i in range(40) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}", sized).what()).find("too large"), std::string::npos);
  EXPECT_NE(std::string(error_of("{{ 2 ** 64 }}").what()).find("integer overflow"), std::string::npos);
}

// Built lists are charged a fixed 32 bytes an item, however large a value is in memory.
TEST(Limits, ListItemsCountAFixedSizeAgainstTheBound) {
  EnvironmentOptions small = chat_options();
  small.limits.max_output_bytes = 1 << 20;
  EXPECT_EQ(render("{{ ('x' * 32768)|list|length }}", Json::object(), small), "32768");
  EXPECT_NE(std::string(error_of("{{ ('x' * 32769)|list|length }}", small).what()).find("output too large"), std::string::npos);
}

// Each value is bounded on its own; what all of them add up to is bounded too, whether the values are
// held by nested calls, rebuilt by a loop, or written again and again into captured output.
TEST(Limits, EverythingBuiltInOneRenderIsBounded) {
  EnvironmentOptions small = chat_options();
  small.limits.max_output_bytes = 1 << 20;
  small.limits.max_built_bytes = 8 << 20;
  for (const std::string source : {
           "{% macro f() %}{% set s = 'x' * 1000000 %}{{ f() }}{% endmacro %}{{ f() }}",
           "{% for i in range(100) %}{% set s = 'x' * 1000000 %}{% endfor %}",
           "{% for i in range(100) %}{% set s = ('x' * 20000)|list %}{% endfor %}",
           "{% set s = 'x' * 100000 %}{% macro f() %}{% for i in range(9) %}{{ s }}{% endfor %}{{ f() ~ '' }}{% endmacro %}{{ f() }}",
           "{% for i in range(100) %}{% set l = [] %}{% for j in range(30000) %}{% set _ = l.append(j) %}{% endfor %}{% endfor %}",
       }) {
    EXPECT_NE(std::string(error_of(source, small).what()).find("too much data built in one render"), std::string::npos) << source;
  }
  // Reading what was built, however often, costs nothing against the bound.
  EXPECT_EQ(render("{% set s = 'x' * 1000000 %}{% for i in range(1000) %}{% if s %}{% endif %}{% endfor %}{{ s|length }}", Json::object(), small),
            "1000000");
}

// Reading large text and comparing nested lists take time beyond the steps a loop counts; they count
// as work too, so that rereading a large value in a loop stays bounded.
TEST(Limits, ReadingAndComparingCountAsWork) {
  EnvironmentOptions small = chat_options();
  small.limits.max_work_steps = 100000;
  for (const std::string source : {
           "{% set s = 'x' * 1000000 %}{% for i in range(10000) %}{% if i and 'y' in s %}{% endif %}{% endfor %}",
           "{% set s = 'x' * 1000000 %}{% for i in range(10000) %}{% if i and s|length %}{% endif %}{% endfor %}",
           "{% set s = 'x' * 1000000 %}{% for i in range(10000) %}{{ s[-1] }}{% endfor %}",
           "{% set s = 'a' * 1000000 %}{{ s.rfind('b' * 1000) }}",
           "{% set l = range(30000)|list %}{% for i in range(10000) %}{% if i and -1 in l %}{% endif %}{% endfor %}",
           "{% set ns = namespace(a=1, b=1) %}{% for i in range(5) %}{% set ns.a = [ns.a] * 30 %}{% set ns.b = [ns.b] * 30 %}{% endfor %}"
           "{{ ns.a == ns.b }}",
           // A loop that stops early, its remaining iterations idle, still counts every one of them.
           "{% set ns = namespace(found=true) %}{% for i in range(200000) %}{% if not ns.found %}x{% endif %}{% endfor %}",
           // Text read, text built and sorts count in proportion to their size: 16 bytes or one
           // comparison a step.
           "{% set s = 'x' * 16000 %}{% for i in range(200) %}{% if i and 'y' in s %}{% endif %}{% endfor %}",
           "{% for i in range(200) %}{% set t = 'x' * 16000 %}{% endfor %}",
           "{% set l = range(5000)|list %}{% for i in range(10) %}{% set m = l|sort %}{% endfor %}",
       }) {
    EXPECT_NE(std::string(error_of(source, small).what()).find("too many loop iterations or calls"), std::string::npos) << source;
  }
  // A fraction of that work stays within the bound.
  for (const std::string source : {
           "{% set s = 'x' * 16000 %}{% for i in range(50) %}{% if i and 'y' in s %}{% endif %}{% endfor %}",
           "{% for i in range(50) %}{% set t = 'x' * 16000 %}{% endfor %}",
           "{% set l = range(2000)|list %}{% set m = l|sort %}",
       }) {
    EXPECT_EQ(render(source, Json::object(), small), "") << source;
  }
  // Searches stay linear in the text whatever is searched for.
  EXPECT_EQ(render("{% set s = 'a' * 200000 %}{{ s.count('a' * 1000 ~ 'b') }} {{ ('a' * 1000 ~ 'b') in s }} "
                   "{{ s.strip('b' * 100000 ~ 'a')|length }} {{ s.split('a' * 999 ~ 'b')|length }}",
                   Json::object(), small),
            "0 False 0 1");
}

// Building that costs far more per byte than reading is charged per piece: a step a character case
// mapped, kStepsPerPart a part split off, a step a replacement or an indented line. Four runs of each
// exceed a bound that charging them per 16 bytes would have stayed far within; one run stays within.
TEST(Limits, CostlyBuildersCountPerPiece) {
  EnvironmentOptions small = chat_options();
  small.limits.max_work_steps = 100000;
  for (const std::string work : {
           "{% set s = 'x' * 40000 %}{% set t = s|title %}",
           "{% set s = 'x' * 40000 %}{% set t = s.upper() %}",
           "{% set s = 'ab ' * 3000 %}{% set t = s.split() %}",
           "{% set s = 'a\\n' * 2000 %}{% set t = s|lines %}",
           "{% set s = 'a' * 30000 %}{% set t = s.replace('a', 'bb') %}",
           "{% set s = 'a' * 30000 %}{% set t = s|replace('a', 'bb') %}",
           "{% set s = '\\n' * 30000 %}{% set t = s|indent(2) %}",
       }) {
    EXPECT_EQ(render("{% for i in range(1) %}" + work + "{% endfor %}", Json::object(), small), "") << work;
    EXPECT_NE(std::string(error_of("{% for i in range(4) %}" + work + "{% endfor %}", small).what()).find("too many loop iterations or calls"),
              std::string::npos)
        << work;
  }
}

TEST(HostileInput, SelfReferenceAndDeepNestingAreBounded) {
  // A namespace that holds itself is usable, and released after the render (the leak checker of
  // sanitizer builds would report it otherwise).
  EXPECT_EQ(render("{% set ns = namespace() %}{% set ns.me = ns %}{{ ns.me.me.me is defined }}"), "True");
  EXPECT_EQ(render("{% set l = [] %}{% set d = {} %}{{ l.append(d) }}{{ d.update(l=l) }}{{ l|length }}"), "NoneNone1");
  // Printing a list that contains itself cannot recurse without end.
  EXPECT_NE(std::string(error_of("{% set l = [] %}{{ l.append(l) }}{{ l }}").what()).find("nesting too deep"), std::string::npos);
  EXPECT_NE(std::string(error_of("{% set l = [] %}{{ l.append(l) }}{{ l == l[0] }}").what()).find("nesting too deep"), std::string::npos);
  EXPECT_NE(std::string(error_of("{% set ns = namespace(x=[]) %}{% for i in range(1000) %}{% set ns.x = [ns.x] %}{% endfor %}").what())
                .find("nesting too deep"),
            std::string::npos);
  // Built in place, never copied: the JSON library copies recursively.
  Json context = Json::object();
  context["x"] = 1;
  Json* inner = &context["d"];
  for (int i = 0; i < 100000; ++i) {
    *inner = Json::array({nullptr});
    inner = &(*inner)[0];
  }
  try {
    Environment(chat_options()).compile("t", "{{ d|length }}").render(context);
    ADD_FAILURE() << "deep context accepted";
  } catch (const TemplateError& e) {
    EXPECT_NE(std::string(e.what()).find("nesting too deep"), std::string::npos);
  }
  EXPECT_EQ(Environment(chat_options()).compile("t", "{{ x }}").render(context), "1");  // keys the template never names are skipped
}

TEST(HostileInput, MalformedTemplatesFailCleanly) {
  for (const char* source : {"{{", "{%", "{#", "{{ 'abc", "{% raw %}x", "{{ ) }}", "{{ [1, 2 }}", "{% for %}", "{% set %}",
                             "{% macro m( %}", "{{ x|}}", "{{ 1 is }}", "{% endfor %}", "{% else %}", "{{ a.0.b[ }}", "\xff{{ '\xfe' }}"}) {
    try {
      render(source);
    } catch (const TemplateError&) {
    }
  }
  EXPECT_EQ(render("{{ '\xff' }}"), "\xff");
}

TEST(HostileInput, LongFlatTemplatesStayLinear) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "{{ x }}-{# c #}{% if x %}y{% endif %}\n";
  EXPECT_EQ(render(source, Json{{"x", 1}}).size(), 20000u * 3);
}

TAVRIN_FALSE_RESTRICT_WARNING_OFF
TEST(Macros, KeywordArgumentsPastSixtyFourBindByName) {
  // The binder keeps its first 64 flags in a word; `a` arrives 70th, the rest go to kwargs.
  Json d = Json::object();
  for (int i = 0; i < 69; ++i) d["k" + std::to_string(i)] = i;
  d["a"] = "A";
  EXPECT_EQ(render("{% macro m(a) %}{{ a }} {{ kwargs|length }} {{ kwargs.k68 }}{% endmacro %}{{ m(**d) }}", Json{{"d", d}}), "A 69 68");
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

// A macro's frame is reused by its next call: nothing set by one call may show in the next, and a
// frame something still holds (an inner macro, a recursive call's caller) must be left alone.
TEST(Macros, EachCallStartsFromAnEmptyFrame) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{% macro m(x) %}{% if x %}{% set y = 'set' %}{% endif %}{{ y is defined }}{% endmacro %}{{ m(1) }} {{ m(0) }}", "True False"},
      {"{% macro m(a, b='d') %}{{ a }}{{ b }}{% endmacro %}{{ m(1, 2) }} {{ m(3) }} {{ m() }}", "12 3d d"},
      {"{% macro m(x) %}{% macro inner() %}{{ x }}{% endmacro %}{% set ns.fns = ns.fns + [inner] %}{% endmacro %}"
       "{% set ns = namespace(fns=[]) %}{{ m(1) }}{{ m(2) }}{% for f in ns.fns %}{{ f() }}{% endfor %}",
       "12"},
      {"{% macro f(n) %}{% set here = n %}{% if n > 0 %}{{ f(n - 1) }}{% endif %}{{ here }}{% endmacro %}{{ f(3) }} {{ f(1) }}", "0123 01"},
      {"{% macro outer() %}[{{ caller() }}]{% endmacro %}{% macro m(x) %}{% call outer() %}{{ x }}{% endcall %}{% endmacro %}"
       "{{ m(1) }}{{ m(2) }}",
       "[1][2]"},
      // Arguments that call the same macro, while the outer call's parameters are being bound; a
      // default reads the parameter before it.
      {"{% macro m(a, b=a ~ '!') %}[{{ a }}{{ b }}]{% endmacro %}{{ m(m('x')) }} {{ m('y', m('z')) }} {{ 'p' ~ m(m(m('q'), 'r')) }}",
       "[[xx!][xx!]!] [y[zz!]] p[[[qq!]r][[qq!]r]!]"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(render(source), expected) << source;
}

// Renders share the compiled template (its constants, macros and filters), the global functions and
// the context; under the sanitizer build this catches shared state that a render changes.
TEST(Threads, OneCompiledTemplateRendersOnSeveralThreadsAtOnce) {
  const Template t = Environment(chat_options()).compile("t", R"(
{%- macro greet(who, sep='; ') -%}{{ 'hi ' ~ who ~ sep }}{%- endmacro -%}
{%- set ns = namespace(n=0, names=[]) -%}
{%- for m in messages -%}
  {%- set ns.n = ns.n + 1 -%}{%- set ns.names = ns.names + [m.role] -%}
  {{- greet(m.role) }}{{ m.content|trim|upper }}{% for i in range(2) %}{{ loop.index }}{% endfor %}|
{%- endfor -%}
{{ ns.n }} {{ ns.names|join(',') }} {{ {'k': 'v'}.k }})");
  Json messages = Json::array();
  for (int i = 0; i < 50; ++i) messages.push_back(Json{{"role", i % 2 ? "user" : "assistant"}, {"content", " text " + std::to_string(i) + " "}});
  const Json context{{"messages", messages}};
  const std::string expected = t.render(context);
  ASSERT_NE(expected.find("50 assistant,user"), std::string::npos);
  std::vector<std::string> outputs(4);
  std::vector<std::thread> threads;
  for (auto& out : outputs) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) out = t.render(context);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& out : outputs) EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace orvane_tavrin::jinja
