// Compiling: the lines the scanner assigns across whitespace control, literals, comments and raw
// blocks; how operators group; templates naming hundreds of variables; and trees built from
// recycled memory.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "jinja/environment.h"
#include "chat_options.h"

namespace orvane_tavrin::jinja {
namespace {

using json::Json;

int syntax_error_line(const std::string& source) {
  try {
    Environment(chat_options()).compile("t.jinja", source);
  } catch (const TemplateError& e) {
    EXPECT_EQ(e.kind(), TemplateError::Kind::Syntax) << source;
    return e.line();
  }
  ADD_FAILURE() << "no error for: " << source;
  return 0;
}

TEST(Compile, ErrorLinesCountEveryNewlineBeforeTheToken) {
  struct Case {
    const char* source;
    int line;
  } cases[] = {
      {"{{ 'a\nb\nc' }}\n{{ 1 + }}", 4},                          // newlines inside a literal
      {"{%- if true -%}\n\n        \n{{ x y }}{% endif %}", 4},     // stripped by '-'
      {"{% if true %}\n        \n    {{ x y }}{% endif %}", 3},      // trim_blocks and lstrip_blocks
      {"{# a\nb #}{% raw %}\n{{ {% endraw %}\n{{ ) }}", 4},         // comment and raw text
      {"{{ x\n\n\n   + }}", 4},                                      // between the tokens of a tag
      {"a\r\nb\rc\n{{ 'x' 'y' ) }}", 4},                            // normalised line ends
      {"{% for x in y %}\n\n{% endfor %}\n\n{% endif %}", 5},
      {"{{ 'unterminated\n\n }}", 1},                               // an error in the scan itself
  };
  for (const auto& c : cases) EXPECT_EQ(syntax_error_line(c.source), c.line) << c.source;
}

// Each result differs from what any other grouping of the same operators would give.
TEST(Compile, OperatorsGroupByHowTightlyTheyBind) {
  struct Case {
    const char* source;
    const char* rendered;
  } cases[] = {
      {"{{ 2 ** 3 ** 2 }}", "64"},            // powers group to the left
      {"{{ 10 - 4 - 3 }}", "3"},
      {"{{ 7 - 2 * 3 // 2 }}", "4"},
      {"{{ 'a' ~ 2 * 3 ~ 'b' }}", "a6b"},     // products bind tighter than `~`
      {"{{ 3 > 2 > 1 }}", "True"},            // one chain, not (3 > 2) > 1
      {"{{ 1 in [1] == true }}", "False"},    // 1 in [1] and [1] == true
      {"{{ 2 not in [1] }}", "True"},
      {"{{ not 1 == 2 }}", "True"},           // `not` takes the whole comparison
      {"{{ not 0 and 0 }}", "0"},             // ... but not the `and`
      {"{{ 1 or 0 and 0 }}", "1"},
      {"{{ 1 if 2 > 1 and not 0 else 0 }}", "1"},
  };
  const Environment env(chat_options());
  for (const auto& c : cases) EXPECT_EQ(env.compile("t.jinja", c.source).render(Json::object()), c.rendered) << c.source;
}

TEST(Compile, HundredsOfDistinctNamesAreAllFound) {
  std::string source;
  Json context = Json::object();
  std::string expected;
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "variable_" + std::to_string(i);
    source += "{{ " + name + " }},";
    context[name] = i;
    expected += std::to_string(i) + ",";
  }
  EXPECT_EQ(Environment(chat_options()).compile("t.jinja", source).render(context), expected);
}

// Memory of dropped templates is reused for the next ones, on the thread that dropped them.
TEST(Compile, TemplatesBuiltFromReusedMemoryStayIntact) {
  const Environment env(chat_options());
  const std::string source =
      "{% for m in messages %}{% if m.role == 'user' %}<u>{{ m.content | trim }}{% elif m.role == 'assistant' %}"
      "<a>{{ m.content ~ '!' }}{% else %}<{{ m.role }}>{% endif %}{% endfor %}";
  const Json context = Json::parse(R"({"messages": [{"role": "user", "content": " hi "}, {"role": "assistant", "content": "yo"},
                                                    {"role": "tool", "content": ""}]})");
  const std::string expected = "<u>hi<a>yo!<tool>";
  std::vector<Template> kept;
  for (int i = 0; i < 50; ++i) {
    Template dropped = env.compile("dropped", source + std::string(static_cast<size_t>(i), 'x'));
    kept.push_back(env.compile("kept", source));
  }
  Template moved = env.compile("moved", source);
  std::thread other([&] {
    for (const Template& t : kept) EXPECT_EQ(t.render(context), expected);
    kept.clear();  // their memory now goes to this thread
    for (int i = 0; i < 20; ++i) EXPECT_EQ(env.compile("here", source).render(context), expected);
  });
  other.join();
  EXPECT_EQ(moved.render(context), expected);
}

// A template a thread-local holds is dropped after the thread's memory caches are torn down (they
// were created after it): its memory then goes straight back to the heap.
TEST(Compile, TemplatesDroppedAfterTheThreadsCachesAreGoneFreeTheirMemory) {
  const Environment env(chat_options());
  std::thread other([&] {
    thread_local std::vector<Template> held;
    for (int i = 0; i < 40; ++i) held.push_back(env.compile("held", "{% for i in range(3) %}{{ [i, {'k': i}] }}{% endfor %}"));
    EXPECT_EQ(held.back().render(Json::object()), "[0, {'k': 0}][1, {'k': 1}][2, {'k': 2}]");
  });
  other.join();
}

}  // namespace
}  // namespace orvane_tavrin::jinja
