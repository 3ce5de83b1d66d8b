// What `obj.name` and `obj.name(...)` mean on each kind of value, through every path that reads an
// attribute: printing, conditions, `is defined`, subscripts and calls.
#include <gtest/gtest.h>

#include "jinja/environment.h"
#include "chat_options.h"

namespace orvane_tavrin::jinja {
namespace {

std::string render(const std::string& source) {
  return Environment(chat_options()).compile("t.jinja", source).render(json::Json::object());
}

// Outputs checked against Python Jinja2.
TEST(LoopMethods, ChangedAndCycleBehaveAsInPythonJinja) {
  const std::pair<const char*, const char*> cases[] = {
      {"{% for x in [1,1,2] %}{% if loop.changed(x) %}{{ x }}{% endif %}{% endfor %}", "12"},
      {"{% for x in [1,1,2,2,1] %}{{ loop.changed(x) }} {% endfor %}", "True False True False True "},
      {"{% for x in [[1,'a'],[1,'b'],[1,'b']] %}{{ loop.changed(x[0], x[1]) }} {% endfor %}", "True True False "},
      // Each loop remembers its own last value.
      {"{% for x in [1,2] %}{% for y in [1,1] %}{{ loop.changed(y) }} {% endfor %}{% endfor %}", "True False True False "},
      {"{% for x in [1,2] %}{{ loop.changed() }} {% endfor %}", "True False "},
      {"{% for x in [1] %}{{ loop.index if loop.changed(x) }}{% endfor %}", "1"},
      {"{% for x in [1,2,3] %}{{ loop.cycle('a','b') }}{% endfor %}", "aba"},
      {"{% for x in [1] %}{{ loop.cycle(*['p','q']) }}{% endfor %}", "p"},
      {"{% for x in [1] %}{{ loop.nope }}|{{ loop.nope is defined }}|{{ loop.changed is defined }}{% endfor %}", "|False|True"},
      {"{% for x in [1] %}{{ loop['index'] }}{{ loop['changed'](1) }}{% set f = loop.changed %}{{ f(1) }}{{ f(1) }}{% endfor %}",
       "1TrueFalseFalse"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(render(source), expected) << source;
  const std::pair<const char*, const char*> failures[] = {
      {"{% for x in [1] %}{{ loop.cycle() }}{% endfor %}", "no items for cycling given"},
      {"{% for x in [1] %}{{ loop.changed(x=1) }}{% endfor %}", "unexpected keyword argument"},
  };
  for (const auto& [source, message] : failures) {
    try {
      render(source);
      ADD_FAILURE() << "no error for: " << source;
    } catch (const TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(Attributes, MethodsKeysAndFieldsAgreeOnEveryPath) {
  const std::pair<const char*, const char*> cases[] = {
      // A method name wins over a dict key of that name, for attributes only.
      {"{% set d = {'items': 1, 'role': 'u'} %}{{ d['items'] }} {{ d.role }} {{ d.get('role') }} {{ d.items()|list }}",
       "1 u u [('items', 1), ('role', 'u')]"},
      {"{% set d = {'items': 0} %}{{ 'y' if d.items else 'n' }}{{ d.items is defined }}{{ d.nope is defined }}", "yTrueFalse"},
      // A namespace field set to an undefined value is not defined.
      {"{% set ns = namespace(x=1) %}{% set ns.x = missing %}{{ ns.x is defined }}{{ 'y' if ns.x else 'n' }}", "Falsen"},
      {"{{ (1, 2).count(1) }} {{ (1, 2).index(2) }} {{ 'abc'.upper() }} {{ [3, 1].index(1) }}", "1 1 ABC 1"},
      {"{% set f = 'a-b'.split %}{{ f('-') }} {{ {'k': 1}.get('k') }} {{ {'k': 1}.get('x', 2) }}", "['a', 'b'] 1 2"},
      {"{% for g in [{'a': 1}, {'a': 1}, {'a': 2}]|groupby('a') %}{{ g.grouper }}:{{ g.list|length }} {% endfor %}", "1:2 2:1 "},
      {"{{ 'x'.nope is defined }} {{ [1].nope is defined }} {{ none.nope is defined }}", "False False False"},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(render(source), expected) << source;
}

}  // namespace
}  // namespace orvane_tavrin::jinja
