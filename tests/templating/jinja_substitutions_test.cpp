/*
 * Tests the functions that add Jinja context keys: add_jinja_substitutions_common and its vrn3 and
 * vrn4 versions. Each test fills a context, checks which keys were inserted and in what order, and
 * renders a template to see the values. Caller keys keep their position, and are either left as
 * they are or replaced, depending on the rule for that key.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "templating/jinja_env.h"
#include "templating/jinja_vars.h"

namespace orvane_tavrin::templating {
namespace {

using json::Json;

std::string render(const std::string& source, const Json& context) {
  return get_jinja_env("chat_template.jinja", source).chat_template.render(context);
}

// Reads keys in stored order, so the order checks rely on the context keeping insertion order.
std::vector<std::string> keys_of(const Json& context) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : context.items()) keys.push_back(key);
  return keys;
}

// The caller's bos_token keeps first place but is rendered as <BOS_TOKEN>, and its tools text is
// replaced by a copy of available_tools. New keys are appended in the order the functions add
// them. With no preamble, developer_preamble is null.
TEST(JinjaSubstitutions, KeysFollowTheContextInTheirOrderAndCallerKeysKeepTheirPlace) {
  Json context = Json::parse(R"({"bos_token": "caller", "available_tools": [{"type": "function"}], "custom": 1,
                                 "tools": "caller"})");
  add_jinja_substitutions_common(context, true, std::string("{}"), ReasoningType::Enabled);
  add_jinja_substitutions_vrn3(context, RenderVrn3Options{});
  EXPECT_EQ(keys_of(context),
            (std::vector<std::string>{"bos_token", "available_tools", "custom", "tools", "add_generation_prompt",
                                      "regen_tool_call_ids", "convert_first_system_msg", "reasoning",
                                      "response_format", "developer_preamble", "enable_citations"}));
  EXPECT_EQ(render("{{ add_generation_prompt }} {{ bos_token }} {{ regen_tool_call_ids }} {{ convert_first_system_msg }} "
                   "{{ tools|tojson }} {{ custom }} {{ developer_preamble|tojson }} {{ enable_citations }}",
                   context),
            R"(True <BOS_TOKEN> False False [{"type": "function"}] 1 null True)");

  // On an empty context, the vrn4 defaults give null tools and a null developer_preamble, and with
  // default options enable_citations is True.
  Json vrn4 = Json::object();
  add_jinja_substitutions_common(vrn4, false, std::nullopt, std::nullopt);
  add_jinja_substitutions_vrn4(vrn4, RenderVrn4Options{});
  EXPECT_EQ(keys_of(vrn4), (std::vector<std::string>{"add_generation_prompt", "bos_token", "regen_tool_call_ids",
                                                     "convert_first_system_msg", "tools", "developer_preamble",
                                                     "enable_citations"}));
  EXPECT_EQ(render("{{ tools|tojson }} {{ developer_preamble|tojson }} {{ enable_citations }}", vrn4), "null null True");
}

// reasoning is inserted whenever a reasoning type is given, and is true only for Enabled.
// response_format is inserted for json mode or a schema, which is passed on as text without
// parsing. Keys that are not inserted keep the caller's values; inserted keys replace them.
TEST(JinjaSubstitutions, ReasoningAndResponseFormatOnlyWhenTheirConditionHolds) {
  struct Case {
    const char* label;
    Json context;
    bool json_mode;
    std::optional<std::string> json_schema;
    std::optional<ReasoningType> reasoning_type;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"neither", Json::object(), false, std::nullopt, std::nullopt, "False:null False:null"},
      {"reasoning unknown", Json::object(), false, std::nullopt, ReasoningType::Unknown, "True:false False:null"},
      {"reasoning disabled", Json::object(), false, std::nullopt, ReasoningType::Disabled, "True:false False:null"},
      {"reasoning enabled", Json::object(), false, std::nullopt, ReasoningType::Enabled, "True:true False:null"},
      {"json mode alone", Json::object(), true, std::nullopt, std::nullopt, R"(False:null True:{"type": "json_object"})"},
      {"schema without json mode", Json::object(), false, R"({"type":"object"})", std::nullopt,
       R"(False:null True:{"type": "json_object", "schema": "{\"type\":\"object\"}"})"},
      {"schema with json mode", Json::object(), true, "not json", std::nullopt,
       R"(False:null True:{"type": "json_object", "schema": "not json"})"},
      {"caller keys stay when left out", Json{{"reasoning", "mine"}, {"response_format", 7}}, false, std::nullopt,
       std::nullopt, R"(True:"mine" True:7)"},
      {"caller keys replaced when inserted", Json{{"reasoning", "mine"}, {"response_format", 7}}, true, std::nullopt,
       ReasoningType::Disabled, R"(True:false True:{"type": "json_object"})"},
  };
  for (const auto& c : cases) {
    Json context = c.context;
    add_jinja_substitutions_common(context, c.json_mode, c.json_schema, c.reasoning_type);
    EXPECT_EQ(render("{{ reasoning is defined }}:{{ reasoning|tojson }} "
                     "{{ response_format is defined }}:{{ response_format|tojson }}",
                     context),
              c.shown)
        << c.label;
  }
}

// In vrn3 only Off leaves enable_citations out, keeping any caller value. In vrn4 the key is
// always set, true only for Enabled.
TEST(JinjaSubstitutions, EnableCitationsPerVersion) {
  const auto vrn3 = [](std::optional<CitationQuality> quality) {
    return [quality](Json& context) {
      RenderVrn3Options options;
      options.citation_quality = quality;
      add_jinja_substitutions_vrn3(context, options);
    };
  };
  const auto vrn4 = [](std::optional<Grounding> grounding) {
    return [grounding](Json& context) {
      RenderVrn4Options options;
      options.grounding = grounding;
      add_jinja_substitutions_vrn4(context, options);
    };
  };
  struct Case {
    const char* label;
    Json context;
    std::function<void(Json&)> add;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"vrn3 off", Json::object(), vrn3(CitationQuality::Off), "False:null"},
      {"vrn3 off keeps the caller's key", Json{{"enable_citations", "mine"}}, vrn3(CitationQuality::Off),
       R"(True:"mine")"},
      {"vrn3 on", Json::object(), vrn3(CitationQuality::On), "True:true"},
      {"vrn3 unknown", Json::object(), vrn3(CitationQuality::Unknown), "True:true"},
      {"vrn3 absent", Json::object(), vrn3(std::nullopt), "True:true"},
      {"vrn4 enabled", Json{{"enable_citations", "mine"}}, vrn4(Grounding::Enabled), "True:true"},
      {"vrn4 disabled", Json{{"enable_citations", "mine"}}, vrn4(Grounding::Disabled), "True:false"},
      {"vrn4 unknown", Json::object(), vrn4(Grounding::Unknown), "True:false"},
      {"vrn4 absent", Json::object(), vrn4(std::nullopt), "True:false"},
  };
  for (const auto& c : cases) {
    Json context = c.context;
    c.add(context);
    EXPECT_EQ(render("{{ enable_citations is defined }}:{{ enable_citations|tojson }}", context), c.shown) << c.label;
  }
}

// Values are copied when their key is inserted, so later changes to available_tools and preamble
// do not reach tools or developer_preamble.
TEST(JinjaSubstitutions, CopiesAreTakenWhenTheKeyIsInserted) {
  Json context = Json::parse(R"({"preamble": "p", "developer_instruction": "d", "available_tools": [1]})");
  add_jinja_substitutions_common(context, false, std::nullopt, std::nullopt);
  add_jinja_substitutions_vrn3(context, RenderVrn3Options{});
  context["available_tools"] = "changed";
  context["preamble"] = "changed";
  EXPECT_EQ(render("{{ tools|tojson }} {{ developer_preamble }}", context), "[1] p");

  // Vorn 4 reads the developer instruction, not the preamble.
  add_jinja_substitutions_vrn4(context, RenderVrn4Options{});
  // The vrn4 call replaces developer_preamble, which vrn3 had already set from preamble.
  EXPECT_EQ(render("{{ developer_preamble }}", context), "d");
}

}  // namespace
}  // namespace orvane_tavrin::templating
