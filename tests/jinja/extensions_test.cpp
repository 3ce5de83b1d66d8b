// Filters and tests the engine offers that Python Jinja2 lacks, so the shared suites cannot cover them.
#include <gtest/gtest.h>

#include "jinja/environment.h"

namespace orvane_tavrin::jinja {
namespace {

// Compiles under the name "t" with a fresh default Environment and renders against an empty JSON
// object, so every variable a case names is undefined unless the template sets it.
std::string render(const std::string& source) {
  return Environment().compile("t", source).render(json::Json::object());
}

TEST(ExtraFilters, BehaveLikeTheirPythonCounterparts) {
  // Each row pairs template source with the exact text expected; lists print in Python's repr
  // form, so split(',') keeps the empty field between ",," while plain split drops blanks, and
  // split('-', 1) cuts once, leaving 'b-c'.
  const std::pair<const char*, const char*> cases[] = {
      {"{{ 'a,b,,c'|split(',') }}", "['a', 'b', '', 'c']"},
      {"{{ '  a  b '|split }}", "['a', 'b']"},
      {"{{ 'a-b-c'|split('-', 1) }}", "['a', 'b-c']"},
      {"{{ 'one\\ntwo\\r\\nthree\\n'|lines }}", "['one', 'two', 'three']"},
      {"{{ ''|lines }}", "[]"},
      {"{{ 0|bool }} {{ 'x'|bool }} {{ []|bool }} {{ missing|bool }}", "False True False False"},
      {"{{ [1, 2]|chain([3], 'ab')|list }}", "[1, 2, 3, 'a', 'b']"},
      {"{{ [1, 2, 3]|zip('ab')|list }}", "[(1, 'a'), (2, 'b')]"},
      {"{% for n, c in [1, 2]|zip(['x', 'y']) %}{{ n }}{{ c }}{% endfor %}", "1x2y"},
  };
  // Streaming the source names the failing row.
  for (const auto& [source, expected] : cases) EXPECT_EQ(render(source), expected) << source;
}

TEST(ExtraTests, StartingAndEndingWith) {
  EXPECT_EQ(render("{{ 'prefix-x' is startingwith 'prefix' }} {{ 'x' is startingwith 'xy' }} {{ 'a.json' is endingwith '.json' }} "
                   "{{ 'a' is endingwith 'ba' }} {{ 'ab' is not endingwith('b') }}"),
            "True False True False False");
  EXPECT_EQ(render("{{ ['ab', 'cd', 'ae']|select('startingwith', 'a')|list }}"), "['ab', 'ae']");
}

TEST(Globals, DebugListsTheVisibleVariablesInnermostFirst) {
  // The loop's own scope comes first, so the inner set of a appears as 2.
  EXPECT_EQ(render("{% set a = 1 %}{% for x in ['v'] %}{% set a = 2 %}{{ debug() }}{% endfor %}"),
            "{'x': 'v', 'loop': <LoopContext>, 'a': 2}");
}

TEST(ExtraTests, SafeMirrorsEscaped) {
  // Escaping with e marks its result as safe, just as the safe filter does.
  EXPECT_EQ(render("{{ 'x' is safe }} {{ ('x'|safe) is safe }} {{ ('x'|e) is safe }}"), "False True True");
}

}  // namespace
}  // namespace orvane_tavrin::jinja
