// A context value built by the caller from its own records rather than read from JSON.
#include <gtest/gtest.h>

#include <string>

#include "chat_options.h"
#include "jinja/environment.h"

namespace orvane_tavrin::jinja {
namespace {

using json::Json;

std::string render(const std::string& source, const Json& context, int& builds) {
  const Json record = Json::array({1, "two"});  // borrowed by the built values, so it outlives the render
  const ContextBuilder build = [&](ContextValues& values) {
    ++builds;
    MapData& dict = values.start_dict(1);
    ContextValues::add(dict, values.keep_text("k"), values.convert(record));
    ListData& list = values.start_list(2);
    ContextValues::append(list, values.keep_text("built"));
    ContextValues::append(list, ContextValues::finish(dict));
    return ContextValues::finish(list);
  };
  return Environment(chat_options()).compile("t.jinja", source).render(context, "messages", build);
}

TEST(ContextBuilder, TheFirstEntryUnderTheKeyTakesTheBuiltValueOnlyWhenTheTemplateNamesIt) {
  Json context = Json::object();
  auto& entries = context.get_ref<Json::object_t&>();
  entries.emplace_back("a", 1);
  entries.emplace_back("messages", nullptr);
  int builds = 0;
  EXPECT_EQ(render("{{ messages[0] }} {{ messages[1].k[1] }}{{ messages[1].k[0] }} {{ messages | length }} {{ a }}", context, builds),
            "built two1 2 1");
  EXPECT_EQ(builds, 1);

  builds = 0;
  EXPECT_EQ(render("{{ a }}", context, builds), "1");
  EXPECT_EQ(builds, 0);

  // A key given twice: the first entry is built, the later one is read as it stands and wins.
  entries.emplace_back("messages", "later");
  builds = 0;
  EXPECT_EQ(render("{{ messages }}", context, builds), "later");
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace orvane_tavrin::jinja
