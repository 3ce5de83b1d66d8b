// The entry points: context building, template selection and which error each failure becomes.
#include "templating/render.h"

#include <gtest/gtest.h>

#include <thread>

#include "errors/tavrin_error.h"
#include "templating/render_context.h"
#include "templating/render_config.h"

namespace orvane_tavrin::templating {
namespace {

using config_json::render;
using config_json::Version;
using errors::TavrinError;
using json::Json;

// "<kind>|<display text>" of the error a render raises, or "ok: <prompt>".
std::string outcome(Version version, const Json& config) {
  // The render's prompt comes back after "ok: ", and a TavrinError becomes its kind name and
  // display text, so each test compares one string per case whether the render succeeds or fails.
  try {
    return "ok: " + render(version, config);
  } catch (const TavrinError& e) {
    // Names are looked up by the kind's integer value, so their order must follow the order of the
    // kind values; a kind past the fifth would index past the array.
    const char* kinds[] = {"Unknown", "Json", "LiquidTemplate", "JinjaTemplate", "TemplateValidation"};
    return std::string(kinds[static_cast<int>(e.kind())]) + "|" + e.display();
  }
}

// One user message saying "hi", shared by the selection, concurrency and id tests so that renders
// with different settings see the same conversation.
const Json kUserHi = Json::parse(R"([{"role": "user", "content": [{"type": "text", "text": "hi"}]}])");

// Each case renders one configuration and checks the whole outcome string; a null expectation
// means the message comes from the JSON reader and only its prefix is checked.
TEST(RenderErrors, EachFailureBecomesItsVariant) {
  struct Case {
    Version version;
    const char* config;
    const char* expected;
  };
  // The id cases show that template ids match exactly: an id of another version, a different case
  // or a trailing space each fail as unknown.
  const Case cases[] = {
      {Version::Vrn3, R"({"messages": [{"role": "tool", "tool_call_id": "a", "content": [{"type": "multipart", "multipart": []}]}]})",
       "TemplateValidation|Template validation error: multipart content type is not supported for vorn 3"},
      // The multipart check runs before any message is converted.
      {Version::Vrn3, R"({"messages": [{"role": "tool"}, {"role": "user", "content": [{"type": "multipart"}]}]})",
       "TemplateValidation|Template validation error: multipart content type is not supported for vorn 3"},
      {Version::Vrn4, R"({"messages": [{"role": "tool", "tool_call_id": "a", "content": [{"type": "multipart", "multipart": [{"type": "document", "document": {}}]}]}]})",
       "TemplateValidation|Template validation error: document content cannot be nested in multipart content"},
      {Version::Vrn4, R"({"messages": [{"role": "tool"}]})",
       "TemplateValidation|Template validation error: tool message[0] missing tool_call_id"},
      {Version::Vrn4, R"({"use_jinja": true, "template_id": "vrn3-v1"})",
       "TemplateValidation|Template validation error: unknown template id: vrn3-v1"},
      {Version::Vrn3, R"({"use_jinja": true, "template_id": "VRN3-V1"})",
       "TemplateValidation|Template validation error: unknown template id: VRN3-V1"},
      {Version::Vrn3, R"({"use_jinja": true, "template_id": "vrn3-v1 "})",
       "TemplateValidation|Template validation error: unknown template id: vrn3-v1 "},
      {Version::Vrn5, R"({"template_id": "vrn4-v1"})",
       "TemplateValidation|Template validation error: unknown template id: vrn4-v1"},
      {Version::Vrn5, R"({"template": "{{ x }}"})",
       "TemplateValidation|Template validation error: VRN5 does not support liquid templates; use template_jinja or template_id instead"},
      // The Vorn 5 rules come before any conversion.
      {Version::Vrn5, R"({"template": "x", "messages": [{"role": "tool"}]})",
       "TemplateValidation|Template validation error: VRN5 does not support liquid templates; use template_jinja or template_id instead"},
      {Version::Vrn5, R"({"template_id": "nope", "messages": [{"role": "tool"}]})",
       "TemplateValidation|Template validation error: unknown template id: nope"},
      {Version::Vrn4, R"({"messages": [{"role": "chatbot", "tool_calls": [{"id": "a", "name": "n", "parameters": "oops"}]}]})",
       nullptr},  // Json: the reader's message, checked by prefix below
  };
  for (const auto& c : cases) {
    const std::string got = outcome(c.version, Json::parse(c.config));
    if (c.expected != nullptr) {
      EXPECT_EQ(got, c.expected) << c.config;
    } else {
      // rfind with position 0 can only match at the start, so comparing its result to 0 tests for
      // a prefix.
      EXPECT_EQ(got.rfind("Json|JSON serialization error: ", 0), 0u) << got;
    }
  }
}

// Syntax errors in either engine and a Jinja render error all keep the engine's own text behind
// the mapped kind.
TEST(RenderErrors, EngineFailuresCarryTheEngineMessage) {
  const std::string liquid_syntax = outcome(Version::Vrn4, Json{{"template", "{% if %}"}});
  EXPECT_EQ(liquid_syntax.rfind("LiquidTemplate|Template parsing error: ", 0), 0u) << liquid_syntax;
  const std::string jinja_syntax = outcome(Version::Vrn4, Json{{"use_jinja", true}, {"template_jinja", "a\n{% if %}"}});
  EXPECT_EQ(jinja_syntax.rfind("JinjaTemplate|Template parsing error: chat_template.jinja:2", 0), 0u) << jinja_syntax;
  const std::string jinja_render =
      outcome(Version::Vrn4, Json{{"use_jinja", true}, {"template_jinja", "{{ messages | tojson(2) }}"}});
  // tojson is called here with one more argument than it takes, which fails only while rendering,
  // after parsing has succeeded.
  EXPECT_NE(jinja_render.find("too many arguments"), std::string::npos) << jinja_render;
}

// 18446744073709551615 is the largest unsigned 64-bit value and lies above the largest signed one,
// 9223372036854775807, so Liquid rejects it while Jinja prints it unchanged.
TEST(RenderLiquid, AnIntegerAboveTheSignedRangeFailsInLiquidAndRendersInJinja) {
  Json fields = Json::object();
  fields["big"] = std::numeric_limits<std::uint64_t>::max();
  const std::string liquid = outcome(Version::Vrn4, Json{{"template", "{{ big }}"}, {"additional_template_fields", fields}});
  EXPECT_EQ(liquid.rfind("LiquidTemplate|Template parsing error: ", 0), 0u) << liquid;
  EXPECT_EQ(outcome(Version::Vrn4, Json{{"use_jinja", true}, {"template_jinja", "{{ big }}"}, {"additional_template_fields", fields}}),
            "ok: 18446744073709551615");
}

// Liquid mode renders the "template" text as is, even an empty one. A Vorn 5 render uses the Jinja
// text whenever one is given and ignores the Liquid text, which on its own fails in the cases
// above.
TEST(RenderSelection, TemplatesAreChosenByEngineIdAndText) {
  struct Case {
    Version version;
    Json config;
    const char* expected;
  };
  const Case cases[] = {
      // Liquid mode never looks at the id or the Jinja text.
      {Version::Vrn4, {{"template", "L"}, {"template_id", "nope"}, {"template_jinja", "J"}}, "ok: L"},
      {Version::Vrn3, {{"template", ""}}, "ok: "},
      {Version::Vrn4, {{"use_jinja", true}, {"template_jinja", "J{{ bos_token }}"}}, "ok: J<BOS_TOKEN>"},
      {Version::Vrn5, {{"template", "L"}, {"template_jinja", "J"}}, "ok: J"},
      {Version::Vrn5, {{"use_jinja", true}, {"template", "L"}, {"template_jinja", "J"}}, "ok: J"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.version, c.config), c.expected) << c.config.dump();
}

// Given both, the id's template is rendered and the supplied Jinja text is ignored. "vrn4_hf" and
// "vrn4-hf" render the same prompt.
TEST(RenderSelection, AnIdWinsOverASuppliedJinjaText) {
  const Json with_id = {{"messages", kUserHi}, {"template_id", "vrn5-no-escape"}, {"template_jinja", "J"}};
  const Json id_only = {{"messages", kUserHi}, {"template_id", "vrn5-no-escape"}};
  EXPECT_EQ(render(Version::Vrn5, with_id), render(Version::Vrn5, id_only));
  EXPECT_EQ(render(Version::Vrn4, {{"use_jinja", true}, {"template_id", "vrn4_hf"}, {"messages", kUserHi}}),
            render(Version::Vrn4, {{"use_jinja", true}, {"template_id", "vrn4-hf"}, {"messages", kUserHi}}));
  // A Vorn 5 render with the default Liquid template still renders its Jinja default.
  EXPECT_EQ(render(Version::Vrn5, {{"messages", kUserHi}}), render(Version::Vrn5, {{"messages", kUserHi}, {"template_id", "vrn5"}}));
}

// Caller fields keep their positions ahead of the renderer's keys. Where a name clashes, as with
// "messages", the renderer's value replaces the caller's 1 but keeps the caller's slot.
TEST(RenderContext, CallerFieldsComeFirstAndTheRendererOverwritesItsOwnKeys) {
  const Json vrn3_config = Json::parse(
      R"({"messages": [{"role": "user", "content": [{"type": "text", "text": "hi"}]}],
          "additional_template_fields": {"messages": 1, "zeta": 2, "bos_token": "x"}})");
  RenderVrn3Options vrn3 = RenderVrn3Options::deserialize(vrn3_config);
  Json context = vrn3_context(vrn3);
  std::vector<std::string> keys;
  for (const auto& [key, value] : context.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"messages", "zeta", "bos_token", "preamble", "documents", "available_tools",
                                            "citation_mode", "safety_mode", "skip_preamble", "skip_thinking",
                                            "response_prefix", "json_schema", "json_mode"}));
  EXPECT_TRUE(context["messages"].is_array());
  EXPECT_EQ(context["zeta"], 2);
  EXPECT_EQ(context["bos_token"], "x");  // Liquid mode: no Jinja keys
  EXPECT_EQ(context["citation_mode"], "ON");
  EXPECT_EQ(context["safety_mode"], nullptr);
  EXPECT_EQ(context["response_prefix"], "");
  EXPECT_EQ(context["json_schema"], nullptr);

  // Switching the same options to Jinja with an Unknown reasoning type adds the Jinja keys:
  // bos_token is replaced, reasoning is reported as disabled and thinking is not skipped.
  vrn3.use_jinja = true;
  vrn3.reasoning_type = ReasoningType::Unknown;
  context = vrn3_context(vrn3);
  EXPECT_EQ(context["bos_token"], "<BOS_TOKEN>");
  EXPECT_EQ(context["reasoning_options"], Json::parse(R"({"enabled": false})"));
  EXPECT_EQ(context["skip_thinking"], false);

  // A grounding given as explicit null stays null in the context. Without additional fields, the
  // Vorn 4 keys start with the two instruction keys.
  const Json vrn4_config = Json::parse(R"({"grounding": null, "response_prefix": "P"})");
  RenderVrn4Options vrn4 = RenderVrn4Options::deserialize(vrn4_config);
  context = vrn4_context(vrn4, false, false);
  keys.clear();
  for (const auto& [key, value] : context.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"developer_instruction", "platform_instruction_override", "messages",
                                            "documents", "available_tools", "grounding", "response_prefix",
                                            "json_schema", "json_mode"}));
  EXPECT_EQ(context["grounding"], nullptr);
  EXPECT_EQ(context["response_prefix"], "P");
}

// In Jinja mode the tools stand under "available_tools" and "tools" (where a caller's "tools" stood),
// and each is a list of its own, as two copies in the JSON context would be.
TEST(RenderContext, JinjaToolsStandUnderBothKeysAsListsOfTheirOwn) {
  // The template prints 1, then "t", appends to tools only, then prints 2 and 1, giving "1t2/1".
  // The append shows that the two keys hold separate lists.
  const Json config = Json::parse(R"({"use_jinja": true,
      "available_tools": [{"name": "t", "description": "d", "parameters": {}}],
      "additional_template_fields": {"tools": "caller", "a": 1},
      "template_jinja": "{{ tools|length }}{{ available_tools[0].function.name }}{{ tools.append(1) or '' }}{{ tools|length }}/{{ available_tools|length }}"})");
  EXPECT_EQ(outcome(Version::Vrn4, config), "ok: 1t2/1");
  const Json context = vrn4_context(RenderVrn4Options::deserialize(config), true, false);
  // "tools" comes first because it takes the slot of the caller's "tools", which was the first
  // additional field.
  EXPECT_EQ(context.begin().key(), "tools");
  EXPECT_EQ(context["tools"], context["available_tools"]);
  EXPECT_EQ(context["tools"][0]["function"]["name"], "t");
}

// Eight threads each render twenty times and write only their own result slot, so the only shared
// work is inside render; every last result must equal the single-threaded prompt.
TEST(RenderConcurrency, BuiltInTemplatesRenderAlikeOnManyThreads) {
  // One configuration renders the default Liquid template and one the default Jinja template.
  const Json configs[] = {
      {{"messages", kUserHi}},
      {{"messages", kUserHi}, {"use_jinja", true}},
  };
  for (const Json& config : configs) {
    const std::string expected = render(Version::Vrn4, config);
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t t = 0; t < results.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 20; ++i) results[t] = render(Version::Vrn4, config);
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
  }
}

// Each text is rendered, its buffer is freed, and an equal text in a new buffer is rendered with
// json_mode flipped. The expected "-True" shows that the second render reflects the new context
// and not a stored earlier result.
TEST(RenderCache, ASuppliedJinjaTextRendersAsIfFreshAfterItsSourceIsGone) {
  for (int round = 0; round < 20; ++round) {
    // More distinct texts than the cache holds, each rendered twice from a buffer that is then freed.
    for (int i = 0; i < 12; ++i) {
      auto text = std::make_unique<std::string>("{{ " + std::to_string(i) + " }}-{{ json_mode }}");
      RenderVrn4Options options;
      options.use_jinja = true;
      options.template_jinja = *text;
      // Jinja prints the boolean json_mode as "False" and "True".
      EXPECT_EQ(render_vrn4(options), std::to_string(i) + "-False");
      // The freed buffer is what the second render must not depend on.
      text.reset();
      auto again = std::make_unique<std::string>("{{ " + std::to_string(i) + " }}-{{ json_mode }}");
      options.template_jinja = *again;
      options.json_mode = true;
      EXPECT_EQ(render_vrn4(options), std::to_string(i) + "-True");
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
