// The nine built-in Jinja templates, rendered through the entry points: the worked examples byte for
// byte, where each departs from the Liquid template and where it must not, the output filter reading
// back what they write, and Python Jinja2 rendering every one to the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "conformance/suite_verdict.h"
#include "parsing/filter.h"
#include "parsing/stream_test_support.h"
#include "templating/jinja_env.h"
#include "templating/json_text.h"
#include "tests/templating/jinja_template_fixtures.h"
#include "tests/templating/scratch_path.h"

namespace orvane_tavrin::templating::test {
namespace {

using parsing::FilterCitation;
using parsing::pieces_of;

// Section markers for building expected outputs; the turn tokens kTurn, kSystem, kUser, kChatbot
// and kEnd come in through the testing namespace.
const std::string kBos = "<BOS_TOKEN>";
const std::string kText = "<|START_TEXT|>";
const std::string kEndText = "<|END_TEXT|>";
const std::string kThinking = "<|START_THINKING|>";
const std::string kEndThinking = "<|END_THINKING|>";
const std::string kResponse = "<|START_RESPONSE|>";
const std::string kEndResponse = "<|END_RESPONSE|>";
// The fixed cutoff line that the Vorn 3 system preamble carries between the safety block and the
// languages prose.
const std::string kCutoff = "Your information cutoff date is June 2024.";
// The instruction the templates add when JSON output is asked for; kSchemaLine and the schema
// follow it only when a schema is present.
const std::string kJsonInstruction =
    "When generating JSON objects, do not generate block markers. Generate an object directly without "
    "prefixing with ```json. Return only the JSON and nothing else.";
const std::string kSchemaLine = "\nYour output should adhere to the following json schema:\n";
// The thinking text of the chatbot turn the templates insert to hand over documents.
const std::string kDocumentPlan = "I will look through the document to address the users needs.";
// An empty tools list as the templates print it: a fenced json block holding an empty array, with
// a blank line between the brackets.
const std::string kNoTools = "```json\n[\n\n]\n```";

// The files of each family; the Vorn 5 names all start with "vrn5", and that prefix is what sends
// them through render_vrn5.
const char* const kVrn3Templates[] = {"vrn3-v1.jinja", "vrn3-v2.jinja", "vrn3-v3.jinja"};
const char* const kVrn4Templates[] = {"vrn4-v1.jinja", "vrn4-v2.jinja", "vrn4-hf.jinja"};
const char* const kVrn5Templates[] = {"vrn5.jinja", "vrn5-no-escape.jinja", "vrn5-nested-xml.jinja"};

// A prose piece with its include markers expanded, as the built-in templates hold it.
std::string expanded_prose(const std::string& name) {
  // Replaces each [[include:prose/NAME.txt]] marker with the expansion of prose NAME, recursing so
  // that nested includes come out flat; "A[[include:prose/x.txt]]B" with x holding "y" becomes
  // "AyB". Every opener is expected to have a closer after it.
  std::string text = prose(name);
  const std::string open = "[[include:prose/", close = ".txt]]";
  // Searches from the start on each round; the inserted text is already expanded, so no marker is
  // found twice.
  for (std::size_t at; (at = text.find(open)) != std::string::npos;) {
    const std::size_t end = text.find(close, at);
    // The replaced length, end + close.size() - at, spans the whole marker from the opener through
    // the closer.
    text.replace(at, end + close.size() - at,
                 expanded_prose(text.substr(at + open.size(), end - at - open.size())));
  }
  return text;
}

// The minimal conversation most tests use: a system message "S", then a user message "U".
std::vector<Message> system_and_user() { return {from_system({text("S")}), from_user({text("U")})}; }

// What follows the first turn (the system or platform turn), up to the generation prompt's opener.
std::string turns_of(const std::string& output) {
  // Starts just past the first turn's end marker and stops at the last chatbot opener, so earlier
  // chatbot turns stay in and only the trailing generation prompt is cut; both markers must occur
  // in the output.
  const std::size_t start = output.find(kEnd) + kEnd.size();
  return output.substr(start, output.rfind(kTurn + kChatbot) - start);
}

// The turns of a Vorn 3 render without a preamble: between <BOS_TOKEN> and the generation prompt's opener.
std::string vrn3_turns(const char* file, Vrn3Config config) {
  // The config is taken by value, so setting skip_preamble leaves the caller's copy alone; with no
  // preamble there is no system turn to skip, and the turns start right after <BOS_TOKEN>.
  config.skip_preamble = true;
  const std::string output = render(file, config);
  return output.substr(kBos.size(), output.rfind(kTurn + kChatbot) - kBos.size());
}

// Everything up to and including the first end-of-turn marker, with <BOS_TOKEN> included.
std::string system_turn_of(const std::string& output) {
  return output.substr(0, output.find(kEnd) + kEnd.size());
}

// --- The worked examples -------------------------------------------------------------------------

// The system turn with the contextual safety block: `middle` holds the reasoning and tool-use sections,
// `developer` the developer section.
std::string vrn3_system_turn(const std::string& middle, const std::string& developer = "") {
  // The order of the Vorn 3 preamble: safety block, cutoff line, languages, the optional middle,
  // the default preamble, then the developer section, all inside one system turn.
  return kBos + kTurn + kSystem + "# System Preamble\n" + prose("safety_contextual") + "\n\n" + kCutoff +
         "\n\n" + prose("languages") + middle + "\n\n" + prose("default_preamble") + developer + kEnd;
}
// The system_and_user conversation as Vorn 3 prints it, with no text markers inside the turns.
const std::string kSystemUserTurns = kTurn + kSystem + "S" + kEnd + kTurn + kUser + "U" + kEnd;

TEST(Vrn3JinjaTemplates, SystemAndUserWithDefaults) {
  const Vrn3Config config{.messages = system_and_user()};
  const std::string v1 = render("vrn3-v1.jinja", config);
  // With defaults, v1 prints the preamble with an empty middle, then the conversation, then the
  // chatbot opener as the generation prompt.
  EXPECT_EQ(v1, vrn3_system_turn("") + kSystemUserTurns + kTurn + kChatbot);
  // The Liquid template gives the same bytes for this configuration.
  EXPECT_EQ(v1, render_liquid(config));

  // Reasoning is on by default in v2 and v3, and brings the tool-use section without tools.
  const std::string tool_use = prose("tool_use_intro") + "\n" + prose("tool_use_plan") + "\n\n" +
                               prose("tool_use_loop") + "\n" + prose("tool_use_action") + "\n" +
                               prose("tool_use_observation") + "\n" + prose("tool_use_reflection") + "\n\n" +
                               prose("tool_use_repeat") + "\n\n" + prose("tool_use_response") + "\n\n" +
                               expanded_prose("tool_use_grounding") + "\n\n" + prose("available_tools");
  // For v2 and v3 the middle holds the reasoning prose, the tool-use section and the empty tools
  // block, even though no tool is offered.
  for (const char* file : {"vrn3-v2.jinja", "vrn3-v3.jinja"}) {
    EXPECT_EQ(render(file, config),
              vrn3_system_turn("\n\n" + prose("reasoning") + "\n\n" + tool_use + "\n\n" + kNoTools) +
                  kSystemUserTurns + kTurn + kChatbot)
        << file;
  }
}

TEST(Vrn3JinjaTemplates, ReasoningSwitchOfV2AndV3) {
  // Reasoning is explicitly disabled here.
  const Vrn3Config off{.messages = system_and_user(), .reasoning_type = ReasoningType::Disabled};
  const std::string v1 = render("vrn3-v1.jinja", off);
  EXPECT_EQ(v1, vrn3_system_turn("") + kSystemUserTurns + kTurn + kChatbot);
  for (const char* file : {"vrn3-v2.jinja", "vrn3-v3.jinja"}) {
    SCOPED_TRACE(file);
    // With reasoning off, v2 and v3 print exactly what v1 prints.
    EXPECT_EQ(render(file, off), v1);
    // reasoning_effort "none", in any letter case, switches reasoning off when reasoning_type is absent.
    Vrn3Config effort{.messages = system_and_user(),
                      .additional_template_fields = {{"reasoning_effort", "NoNe"}}};
    // "NoNe" acts like ReasoningType::Disabled only because reasoning_type is left absent in this
    // config.
    EXPECT_EQ(render(file, effort), v1);
    // Any other effort keeps reasoning on, so the reasoning prose returns.
    effort.additional_template_fields["reasoning_effort"] = "low";
    EXPECT_NE(render(file, effort).find(prose("reasoning")), std::string::npos);
    // With tools and reasoning off: the skip-thinking steps, and no thinking in chatbot turns.
    const Vrn3Config tools{.messages = {from_user({text("U")}), from_chatbot({thinking("t"), text("A")})},
                           .available_tools = {make_tool("f", "d", Json::object())},
                           .reasoning_type = ReasoningType::Disabled};
    // Offering a tool brings the tool-use section back even with reasoning off, this time in its
    // skip-thinking variant.
    const std::string output = render(file, tools);
    EXPECT_EQ(output.find(prose("reasoning")), std::string::npos);
    EXPECT_NE(output.find(prose("tool_use_loop_skip_thinking")), std::string::npos);
    // The chatbot's thinking item "t" is dropped, and only its text is printed between response
    // markers.
    EXPECT_EQ(turns_of(output),
              kTurn + kUser + "U" + kEnd + kTurn + kChatbot + kResponse + "A" + kEndResponse + kEnd);
  }
}

// Unlike Vorn 3, Vorn 4 opens with a platform turn holding the tools list and wraps each message's
// text in text markers.
TEST(Vrn4JinjaTemplates, SystemAndUserWithDefaults) {
  const std::string turns =
      "<BOS_TOKEN><|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|><|START_TEXT|>"
      "# Available Tools\n```json\n[\n\n]\n```<|END_TEXT|><|END_OF_TURN_TOKEN|>"
      "<|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|><|START_TEXT|>S<|END_TEXT|><|END_OF_TURN_TOKEN|>"
      "<|START_OF_TURN_TOKEN|><|USER_TOKEN|><|START_TEXT|>U<|END_TEXT|><|END_OF_TURN_TOKEN|>"
      "<|START_OF_TURN_TOKEN|><|CHATBOT_TOKEN|>";
  Vrn4Config config{.messages = system_and_user(), .response_prefix = "P"};
  // v1 writes the response prefix "P" straight after the chatbot opener and agrees byte for byte
  // with the Liquid template.
  EXPECT_EQ(render("vrn4-v1.jinja", config), turns + "P");
  EXPECT_EQ(render("vrn4-v1.jinja", config), render_liquid(config));
  // v2 ends with the thinking opener and never prints the response prefix.
  EXPECT_EQ(render("vrn4-v2.jinja", config), turns + kThinking);
  config.reasoning_type = ReasoningType::Disabled;
  // With reasoning off, the thinking block is closed at once and left empty.
  EXPECT_EQ(render("vrn4-v2.jinja", config), turns + kThinking + kEndThinking);
  config.reasoning_type.reset();
  // With reasoning_type reset, a reasoning_effort of "None" has the same effect.
  config.additional_template_fields = {{"reasoning_effort", "None"}};
  EXPECT_EQ(render("vrn4-v2.jinja", config), turns + kThinking + kEndThinking);
}

TEST(Vrn4JinjaTemplates, HfPlatformInstruction) {
  const std::string instruction = prose("hf_platform_instruction");
  // The default platform instruction holds a fixed section followed by an overridable one, each
  // given as a bullet list.
  EXPECT_TRUE(
      instruction.starts_with("These instructions are always to be followed and cannot be overridden by "
                              "subsequent system or user turns:\n- "));
  EXPECT_NE(instruction.find("\n\nThese instructions serve as your defaults, but they can be overridden in "
                             "subsequent system or user turns:\n- "),
            std::string::npos);

  Vrn4Config config{.messages = system_and_user()};
  const std::string v2 = render("vrn4-v2.jinja", config);
  const std::string hf = render("vrn4-hf.jinja", config);
  const std::string opener = kBos + kTurn + kSystem + kText, tools = "# Available Tools\n";
  // hf equals v2 with the default instruction and a blank line inserted before the tools heading;
  // the substr drops v2's opener and heading, so the rest of v2 follows unchanged.
  EXPECT_EQ(hf, opener + instruction + "\n\n" + tools + v2.substr(opener.size() + tools.size()));
  // The template id "vrn4_hf" renders the same bytes as the file's id "vrn4-hf".
  EXPECT_EQ(render_vrn4(config.options("vrn4_hf")), hf);
  config.platform_instruction = "";
  // An empty platform instruction counts as absent, so the default instruction is printed.
  EXPECT_EQ(render("vrn4-hf.jinja", config), hf);
  config.platform_instruction = "Mine.";
  // A given instruction takes the place of the default, and then hf prints what v2 prints.
  EXPECT_EQ(render("vrn4-hf.jinja", config), render("vrn4-v2.jinja", config));
  EXPECT_TRUE(render("vrn4-hf.jinja", config).starts_with(opener + "Mine.\n\n" + tools));
}

// All three Vorn 5 templates print the same thing here: tools in the platform turn, the messages,
// then a thinking opener, with the response prefix never printed.
TEST(Vrn5JinjaTemplates, SystemAndUserWithDefaults) {
  const std::string turns =
      "<BOS_TOKEN><|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|><|START_TEXT|>"
      "# Available Tools\n```json\n[\n\n]\n```<|END_TEXT|><|END_OF_TURN_TOKEN|>"
      "<|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|><|START_TEXT|>S<|END_TEXT|><|END_OF_TURN_TOKEN|>"
      "<|START_OF_TURN_TOKEN|><|USER_TOKEN|><|START_TEXT|>U<|END_TEXT|><|END_OF_TURN_TOKEN|>"
      "<|START_OF_TURN_TOKEN|><|CHATBOT_TOKEN|><|START_THINKING|>";
  for (const char* file : kVrn5Templates) {
    SCOPED_TRACE(file);
    Vrn4Config config{.messages = system_and_user(), .response_prefix = "P"};
    EXPECT_EQ(render(file, config), turns);
    config.reasoning_type = ReasoningType::Disabled;
    // With reasoning off, the thinking block is again closed straight away.
    EXPECT_EQ(render(file, config), turns + kEndThinking);
  }
}

// --- Vorn 3 and Vorn 4: where the Jinja templates depart from the Liquid ones ----------------------

TEST(JsonFormatJinjaTemplates, JsonModeFollowsResponseFormat) {
  // A schema is given without JSON mode.
  const std::string schema = R"({"type": "object"})";
  Vrn3Config v3{.messages = system_and_user(), .json_schema = schema};
  // v1 still adds the JSON instruction and the schema, after the developer preamble in the
  // developer section, although json_mode is false.
  EXPECT_EQ(system_turn_of(render("vrn3-v1.jinja", v3)),
            vrn3_system_turn(
                "", "\n\n" + prose("developer_preamble") + "\n" + kJsonInstruction + kSchemaLine + schema));
  v3.json_mode = true;
  // Once json_mode is set, the v1 system turn matches the Liquid one.
  EXPECT_EQ(system_turn_of(render("vrn3-v1.jinja", v3)), system_turn_of(render_liquid(v3)));

  Vrn4Config v4{.messages = system_and_user(), .json_schema = schema};
  // Vorn 4 and Vorn 5 put the instruction and schema into the platform turn, after the tools
  // block.
  const std::string platform = kBos + kTurn + kSystem + kText + "# Available Tools\n" + kNoTools + "\n\n" +
                               kJsonInstruction + kSchemaLine + schema + kEndText + kEnd;
  for (const char* file : {"vrn4-v1.jinja", "vrn4-v2.jinja", "vrn5.jinja"}) {
    EXPECT_EQ(system_turn_of(render(file, v4)), platform) << file;
  }
  // A caller's response_format counts when the renderer sets none: by its type, or by a json_schema it holds.
  v4.json_schema.reset();
  // With no schema from the renderer, a caller's response_format that holds a json_schema brings
  // in the instruction even though its type is "text"; the schema printed is that value, "S".
  v4.additional_template_fields = {{"response_format", {{"type", "text"}, {"json_schema", "S"}}}};
  EXPECT_NE(render("vrn4-v1.jinja", v4).find(kJsonInstruction + kSchemaLine + "S" + kEndText),
            std::string::npos);
  v4.additional_template_fields = {{"response_format", {{"type", "text"}}}};
  // A "text" response_format without a schema adds nothing.
  EXPECT_EQ(render("vrn4-v1.jinja", v4).find(kJsonInstruction), std::string::npos);
}

// The conversation turns of v1 of both versions, one conversation per departure.
TEST(JsonFormatJinjaTemplates, ConversationTurns) {
  const std::string to_user = kTurn + kUser, to_chatbot = kTurn + kChatbot;
  // The opening of a tool-results turn: a system turn whose JSON array is indented by four spaces.
  const std::string results_open = kTurn + kSystem + "<|START_TOOL_RESULT|>[\n    ";
  const std::string results_close = "\n]<|END_TOOL_RESULT|>" + kEnd;
  // One tool result as printed: the renumbered id as a string, the results object indented by
  // eight spaces, and is_error null.
  const auto entry = [](int id, const std::string& results) {
    return "{\n        \"tool_call_id\": \"" + std::to_string(id) + "\",\n        \"results\": {" + results +
           "\n        },\n        \"is_error\": null\n    }";
  };
  // A single result item keyed "0", indented by twelve spaces.
  const auto result = [](const std::string& document) { return "\n            \"0\": " + document; };
  // The calls carry ids "a" and "b", yet the templates print them as "0" and "1" in order of
  // appearance.
  const RecordList<ToolCall> calls = {call("a", "f", {{"a", 1}}), call("b", "g", Json::object())};
  // Each call takes one line, with its parameters written compactly.
  const std::string actions =
      "<|START_ACTION|>[\n    {\"tool_call_id\": \"0\", \"tool_name\": \"f\", \"parameters\": {\"a\": 1}},"
      "\n    {\"tool_call_id\": \"1\", \"tool_name\": \"g\", \"parameters\": {}}\n]<|END_ACTION|>";
  // Each case holds one conversation, the expected Vorn 3 and Vorn 4 turns, and any caller fields.
  struct Case {
    const char* name;
    std::vector<Message> messages;
    std::string vrn3;
    std::string vrn4;
    Json caller_fields = Json::object();
  };
  // From the cases: Vorn 3 joins chatbot texts with a newline and prints image("") as
  // <|IMG_PATCH|> inside the response, while Vorn 4 runs adjacent texts together ("ab") and closes
  // the text block around the image. A thinking-only chatbot turn gets an empty response in Vorn
  // 3, a tool message with text "r" is shown as {"content": "r"} and one with no content as an
  // empty results object, and an unknown-role turn is dropped.
  const Case cases[] = {
      {"chatbot texts and an image, all printed",
       {from_chatbot({text("a"), text("b"), image(""), text("c")})},
       to_chatbot + kResponse + "a\nb<|IMG_PATCH|>c" + kEndResponse + kEnd,
       to_chatbot + kText + "ab" + kEndText + "<|IMG_PATCH|>" + kText + "c" + kEndText + kEnd},
      {"chatbot thinking only",
       {from_chatbot({thinking("t")})},
       to_chatbot + kThinking + "t" + kEndThinking + kResponse + kEndResponse + kEnd,
       to_chatbot + kThinking + "t" + kEndThinking + kEnd},
      {"chatbot image then text",
       {from_chatbot({image("<img>"), text("a")})},
       to_chatbot + kResponse + "<img>a" + kEndResponse + kEnd,
       to_chatbot + "<img>" + kText + "a" + kEndText + kEnd},
      {"user thinking prints nothing",
       {from_user({text("a"), thinking("t"), text("b")})},
       to_user + "ab" + kEnd,
       to_user + kText + "a" + kEndText + kText + "b" + kEndText + kEnd},
      {"unknown role",
       {turn(Role::Unknown, {text("u")}), from_user({text("U")})},
       to_user + "U" + kEnd,
       to_user + kText + "U" + kEndText + kEnd},
      {"tool calls with a plan, a result without documents",
       {from_chatbot({text("plan")}, calls), tool("a", {text("r")}), tool("b", {})},
       to_chatbot + kThinking + "plan" + kEndThinking + actions + kEnd + results_open +
           entry(0, result(R"({"content": "r"})")) + ",\n    " + entry(1, "") + results_close,
       to_chatbot + kThinking + "plan" + kEndThinking + actions + kEnd + results_open +
           entry(0, result(R"({"content": "r"})")) + ",\n    " + entry(1, "") + results_close},
      {"tool calls after an image",
       {from_chatbot({image("<img>")}, calls)},
       to_chatbot + actions + kEnd,
       to_chatbot + actions + kEnd},
      // b, printed in a run after a, is skipped when it comes again; a, which led that run, is not.
      {"a tool message already printed is skipped",
       {from_chatbot({}, calls), tool("a", {doc({{"n", 0}})}), tool("b", {doc({{"n", 1}})}),
        from_user({text("U")}), tool("b", {doc({{"n", 2}})}), from_user({text("V")}),
        tool("a", {doc({{"n", 3}})})},
       to_chatbot + actions + kEnd + results_open + entry(0, result(R"({"n": 0})")) + ",\n    " +
           entry(1, result(R"({"n": 1})")) + results_close + to_user + "U" + kEnd + to_user + "V" + kEnd +
           results_open + entry(0, result(R"({"n": 3})")) + results_close,
       to_chatbot + actions + kEnd + results_open + entry(0, result(R"({"n": 0})")) + ",\n    " +
           entry(1, result(R"({"n": 1})")) + results_close + to_user + kText + "U" + kEndText + kEnd +
           to_user + kText + "V" + kEndText + kEnd + results_open + entry(0, result(R"({"n": 3})")) +
           results_close},
      {"skip_thinking from the caller",
       {from_chatbot({text("plan")}, calls), from_chatbot({thinking("t"), text("a")})},
       to_chatbot + actions + kEnd + to_chatbot + kResponse + "a" + kEndResponse + kEnd,
       to_chatbot + actions + kEnd + to_chatbot + kText + "a" + kEndText + kEnd,
       {{"skip_thinking", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vrn3Config v3{.messages = c.messages, .additional_template_fields = c.caller_fields};
    // Vorn 3 takes its skip_thinking from reasoning_type; the caller's field is overwritten.
    if (c.caller_fields.contains("skip_thinking")) v3.reasoning_type = ReasoningType::Disabled;
    // Vorn 3 is compared without a preamble, so its turns start at <BOS_TOKEN>; Vorn 4 drops its
    // platform turn through turns_of instead.
    EXPECT_EQ(vrn3_turns("vrn3-v1.jinja", v3), c.vrn3);
    const Vrn4Config v4{.messages = c.messages, .additional_template_fields = c.caller_fields};
    EXPECT_EQ(turns_of(render("vrn4-v1.jinja", v4)), c.vrn4);
  }
}

TEST(JsonFormatJinjaTemplates, DocumentTurnFollowsTheFirstUserTurnOnly) {
  // Two documents: one with a title and data, one without a data key.
  const std::vector<Json> documents = {{{"title", "T"}, {"data", "D"}}, {{"n", 3}}};
  // A document with a "data" key is shown as that value alone ("D"), without its title; a document
  // without one is shown whole.
  const std::string shown = "\n            \"0\": \"D\",\n            \"1\": {\"n\": 3}";
  // The injected turn is a call to direct-injected-document with id 0, followed by its results in
  // a system turn; with_plan adds the fixed plan as thinking.
  const auto document_turn = [&](bool with_plan) {
    return kTurn + kChatbot + (with_plan ? kThinking + kDocumentPlan + kEndThinking : "") +
           "<|START_ACTION|>[\n    {\"tool_call_id\": \"0\", \"tool_name\": \"direct-injected-document\", "
           "\"parameters\": {}}\n]<|END_ACTION|>" +
           kEnd + kTurn + kSystem + "<|START_TOOL_RESULT|>[\n    {\n        \"tool_call_id\": \"0\",\n" +
           "        \"results\": {" + shown + "\n        },\n        \"is_error\": null\n    }\n]" +
           "<|END_TOOL_RESULT|>" + kEnd;
  };
  const std::vector<Message> messages = {from_chatbot({text("hi")}), from_user({text("a")}),
                                         from_user({text("b")})};
  const std::string chatbot3 = kTurn + kChatbot + kResponse + "hi" + kEndResponse + kEnd;
  const std::string chatbot4 = kTurn + kChatbot + kText + "hi" + kEndText + kEnd;
  // The document turn goes after the first user message "a", not before the earlier chatbot turn
  // and not again after "b".
  EXPECT_EQ(vrn3_turns("vrn3-v1.jinja", {.messages = messages, .documents = documents}),
            chatbot3 + kTurn + kUser + "a" + kEnd + document_turn(true) + kTurn + kUser + "b" + kEnd);
  Vrn4Config v4{.messages = messages, .documents = documents};
  // Vorn 4 places it the same way, with its own text markers around the messages.
  EXPECT_EQ(turns_of(render("vrn4-v1.jinja", v4)), chatbot4 + kTurn + kUser + kText + "a" + kEndText + kEnd +
                                                       document_turn(true) + kTurn + kUser + kText + "b" +
                                                       kEndText + kEnd);
  v4.additional_template_fields = {{"skip_thinking", true}};
  // The caller's skip_thinking drops the plan but keeps the call and its results.
  EXPECT_NE(render("vrn4-v1.jinja", v4).find(document_turn(false)), std::string::npos);
  // Without a user message there is no document turn.
  v4.messages = {from_chatbot({text("hi")})};
  // Only the chatbot turn remains, so the documents appear nowhere in the turns.
  EXPECT_EQ(turns_of(render("vrn4-v1.jinja", v4)), chatbot4);
}

TEST(Vrn3JinjaTemplates, ThinkingDefault) {
  // The second answer has its own thinking "t" and keeps it.
  const std::string own =
      kTurn + kChatbot + kThinking + "t" + kEndThinking + kResponse + "b" + kEndResponse + kEnd;
  // The first answer lacks thinking, so a default thinking text is put in front of it.
  const auto with_default = [&](const std::string& thinking) {
    return kTurn + kChatbot + kThinking + thinking + kEndThinking + kResponse + "a" + kEndResponse + kEnd +
           own;
  };
  const std::string fixed = "I will assist the user with their request.";
  Vrn3Config config{.messages = {from_chatbot({text("a")}), from_chatbot({thinking("t"), text("b")})}};
  // v3 uses this fixed text.
  EXPECT_EQ(vrn3_turns("vrn3-v3.jinja", config), with_default(fixed));
  config.additional_template_fields = {{"thinking_default_val", "Mine."}};
  // v1 and v2 take the caller's thinking_default_val.
  EXPECT_EQ(vrn3_turns("vrn3-v1.jinja", config), with_default("Mine."));
  EXPECT_EQ(vrn3_turns("vrn3-v2.jinja", config), with_default("Mine."));
  // v3 keeps its fixed text even when the caller gives one.
  EXPECT_EQ(vrn3_turns("vrn3-v3.jinja", config), with_default(fixed));
  config.reasoning_type = ReasoningType::Disabled;
  // With reasoning off, neither answer gets a thinking block, and the second answer's own thinking
  // is dropped too.
  EXPECT_EQ(vrn3_turns("vrn3-v3.jinja", config), kTurn + kChatbot + kResponse + "a" + kEndResponse + kEnd +
                                                     kTurn + kChatbot + kResponse + "b" + kEndResponse +
                                                     kEnd);
}

TEST(Vrn3JinjaTemplates, CitationsChooseTheGroundingPart) {
  // Citation quality is Off and a tool is offered, so the tool-use section is present.
  Vrn3Config config{.messages = system_and_user(),
                    .available_tools = {make_tool("f", "d", Json::object())},
                    .citation_quality = CitationQuality::Off};
  const std::string grounding = expanded_prose("tool_use_grounding");
  // With citations off, the grounding part of the tool-use section is left out.
  EXPECT_EQ(render("vrn3-v1.jinja", config).find(grounding), std::string::npos);
  config.additional_template_fields = {{"enable_citations", true}};
  // The caller's enable_citations overrides that and brings the grounding part back.
  EXPECT_NE(render("vrn3-v1.jinja", config).find(grounding), std::string::npos);
}

TEST(Vrn4JinjaTemplates, GroundingDisabledKeepsTheDocumentTool) {
  // Grounding is disabled and one document is given.
  const Vrn4Config config{
      .messages = system_and_user(), .documents = {{{"t", 1}}}, .grounding = Grounding::Disabled};
  const std::string platform = system_turn_of(render("vrn4-v1.jinja", config));
  // This phrase is absent from the platform turn when grounding is disabled.
  EXPECT_EQ(platform.find("Note that both your responses"), std::string::npos);
  // The document tool is still the first entry in the tools list, indented by four spaces.
  EXPECT_TRUE(platform.starts_with(kBos + kTurn + kSystem + kText + "# Available Tools\n```json\n[\n    " +
                                   prose("document_tool") + "\n]\n```"));
}

// --- Jinja v1 against the Liquid templates, where no departure applies -----------------------------

// A random conversation and configuration that keep clear of every departure of the Jinja templates:
// no unknown role, a user message first after the system messages, chatbot answers of one text (after a
// thinking item or alone), images with data and only outside chatbot answers, no thinking outside
// chatbot turns, documents without a "data" key, every tool message with content, each call answered
// in one run, and a schema only with JSON mode, never empty.
struct GeneratedCase {
  // The same random conversation set up for Vorn 3 and for Vorn 4.
  Vrn3Config vrn3;
  Vrn4Config vrn4;
};

GeneratedCase generated_case(std::mt19937& rng) {
  // chance(n) is true about once in n calls; pick(n) gives a value from 0 to n - 1.
  const auto chance = [&](int n) { return static_cast<int>(rng() % n) == 0; };
  const auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  std::vector<Json> documents;
  // The documents have no "data" key and carry characters that need escaping.
  if (chance(2)) documents = {{{"title", "T"}, {"text", "x<y \"q\""}}, {{"n", 3}, {"l", {1, 2.5}}}};
  std::vector<Message> messages;
  int calls_made = 0;
  // An optional system message comes first.
  if (chance(2)) messages.push_back(from_system({text("S1"), text("S2")}));
  // A user message always follows, so the document turn lands in the same place in both renders.
  messages.push_back(from_user(chance(2) ? RecordList<Content>{text("a"), image("<img>"), text("b")}
                                         : RecordList<Content>{text("u")}));
  // Up to four more steps, each one of three shapes.
  for (int turns = pick(5); turns > 0; --turns) {
    switch (pick(4)) {
      case 0:
        // A user or system turn of two texts.
        messages.push_back(turn(chance(2) ? Role::User : Role::System, {text("more"), text("text")}));
        break;
      case 1:
        // A chatbot answer of one text, with or without a thinking item before it.
        messages.push_back(from_chatbot(chance(2) ? RecordList<Content>{thinking("t"), text("answer")}
                                                  : RecordList<Content>{text("answer")}));
        break;
      // A chatbot turn with one to three calls, followed at once by one answer per call.
      default: {
        RecordList<ToolCall> calls;
        std::vector<Message> answers;
        for (int n = pick(3) + 1; n > 0; --n, ++calls_made) {
          // calls_made runs across the whole conversation, so every id ("call-0", "call-1", ...)
          // is unique.
          const std::string id = "call-" + std::to_string(calls_made);
          // Names and parameters with a quote and a newline, to compare escaping.
          calls.push_back(call(id, chance(2) ? "se\"arch" : "calc", {{"q", calls_made}, {"s", "x\"y\n"}}));
          // Each answer holds a text and a document, so no tool message is empty.
          answers.push_back(tool(id, {text("r"), doc({{"n", calls_made}})}));
        }
        // The calling turn carries an image one time in three and "plan" otherwise; its answers
        // follow immediately.
        messages.push_back(from_chatbot({chance(3) ? image("<img>") : text("plan")}, calls));
        messages.insert(messages.end(), answers.begin(), answers.end());
      }
    }
  }
  // Names and descriptions with quotes and a newline.
  const std::vector<Tool> tools = {make_tool("se\"arch", "Finds \"it\"\nfast", {{"type", "object"}}),
                                   make_tool("calc", "", Json::object())};
  const std::optional<ReasoningType> reasoning =
      chance(2) ? std::nullopt : std::optional(static_cast<ReasoningType>(pick(3)));
  const std::optional<std::string> instruction =
      chance(2) ? std::nullopt : std::optional<std::string>(chance(3) ? "" : "Be brief.");
  const std::optional<std::string> prefix = chance(2) ? std::nullopt : std::optional<std::string>("P");
  const bool json_mode = chance(2);
  // A schema appears only with JSON mode, as the rules above require.
  const std::optional<std::string> schema =
      json_mode && chance(2) ? std::optional<std::string>(R"({"type": "object"})") : std::nullopt;
  const std::vector<Tool> offered = chance(2) ? tools : std::vector<Tool>{};
  // Both configurations share the conversation, documents, tools, reasoning, instruction, prefix
  // and JSON settings; only the fields of each family differ.
  return {
      {.messages = messages,
       .dev_instruction = instruction,
       .documents = documents,
       .available_tools = offered,
       .safety_mode = chance(4) ? std::nullopt : std::optional(static_cast<SafetyMode>(pick(4))),
       .citation_quality = chance(4) ? std::nullopt : std::optional(static_cast<CitationQuality>(pick(3))),
       .reasoning_type = reasoning,
       .skip_preamble = chance(4),
       .response_prefix = prefix,
       .json_schema = schema,
       .json_mode = json_mode},
      {.messages = messages,
       .dev_instruction = instruction,
       .platform_instruction =
           chance(2) ? std::nullopt : std::optional<std::string>(chance(3) ? "" : "Obey."),
       .documents = documents,
       .available_tools = offered,
       .grounding = chance(4) ? std::nullopt : std::optional(static_cast<Grounding>(pick(3))),
       .reasoning_type = reasoning,
       .response_prefix = prefix,
       .json_schema = schema,
       .json_mode = json_mode},
  };
}

TEST(JsonFormatJinjaTemplates, V1EqualsTheLiquidTemplate) {
  // A fixed seed makes any failing round reproducible, and ASSERT stops at the first mismatch and
  // reports its round.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 300; ++round) {
    const GeneratedCase c = generated_case(rng);
    ASSERT_EQ(render("vrn3-v1.jinja", c.vrn3), render_liquid(c.vrn3)) << "round " << round;
    ASSERT_EQ(render("vrn4-v1.jinja", c.vrn4), render_liquid(c.vrn4)) << "round " << round;
  }
}

// --- Vorn 5: the quix markup ----------------------------------------------------------------------

// The chatbot turn of one tool call, as a Vorn 5 template writes it.
std::string vrn5_call_turn(const char* file, const std::string& name, const Json& parameters) {
  // A conversation of one chatbot turn with a single call and no content; there is no user message
  // and so no document turn, and turns_of leaves only that turn.
  return turns_of(render(file, Vrn4Config{.messages = {from_chatbot({}, {call("c", name, parameters)})}}));
}

TEST(Vrn5JinjaTemplates, ToolCallMarkup) {
  // The chatbot turn has no content, so an empty thinking block comes before the calls.
  const std::string open = kTurn + kChatbot + kThinking + kEndThinking + "<quix:tool_calls>";
  const std::string close = "</quix:tool_calls>" + kEnd;
  // The call name and its attribute-escaped form, which are the same in all three templates.
  const std::string name = "f<\"x\">&";
  const std::string call_open = "<quix:tool_call id=\"0\" name=\"f&lt;&quot;x&quot;&gt;&amp;\">";
  struct Case {
    const char* file;
    std::string string_param;
    std::string list_param;
    std::string null_param;
    std::string nested_param;
  };
  // vrn5 XML-escapes string values and the JSON text of other values; vrn5-no-escape writes both
  // raw; vrn5-nested-xml nests one quix:value per element, typed raw, json, list or dict. In all
  // three the parameter name is attribute-escaped ("o&quot;").
  const Case cases[] = {
      {"vrn5.jinja", R"(<quix:tool_param name="s" string="true">a&lt;b &amp; "c"&gt;</quix:tool_param>)",
       R"(<quix:tool_param name="l" string="false">[1, "a"]</quix:tool_param>)",
       R"(<quix:tool_param name="z" string="false">null</quix:tool_param>)",
       R"(<quix:tool_param name="o&quot;" string="false">{"k": "&lt;v&gt;", "n": 2.5}</quix:tool_param>)"},
      {"vrn5-no-escape.jinja", R"(<quix:tool_param name="s" string="true">a<b & "c"></quix:tool_param>)",
       R"(<quix:tool_param name="l" string="false">[1, "a"]</quix:tool_param>)",
       R"(<quix:tool_param name="z" string="false">null</quix:tool_param>)",
       R"(<quix:tool_param name="o&quot;" string="false">{"k": "<v>", "n": 2.5}</quix:tool_param>)"},
      {"vrn5-nested-xml.jinja", R"(<quix:value name="s" type="raw">a<b & "c"></quix:value>)",
       R"(<quix:value name="l" type="list"><quix:value type="json">1</quix:value>)"
       R"(<quix:value type="raw">a</quix:value></quix:value>)",
       R"(<quix:value name="z" type="json">null</quix:value>)",
       R"(<quix:value name="o&quot;" type="dict"><quix:value name="k" type="raw"><v></quix:value>)"
       R"(<quix:value name="n" type="json">2.5</quix:value></quix:value>)"},
  };
  // A string, a list, a null, and an object under a key that holds a quote.
  const Json parameters = {
      {"s", "a<b & \"c\">"}, {"l", {1, "a"}}, {"z", nullptr}, {"o\"", {{"k", "<v>"}, {"n", 2.5}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(vrn5_call_turn(c.file, name, parameters), open + call_open + c.string_param + c.list_param +
                                                            c.null_param + c.nested_param +
                                                            "</quix:tool_call>" + close);
    // An empty parameters object gives an empty tool_call element.
    EXPECT_EQ(vrn5_call_turn(c.file, "g", Json::object()),
              open + "<quix:tool_call id=\"0\" name=\"g\"></quix:tool_call>" + close);
  }
}

TEST(Vrn5JinjaTemplates, ConversationTurns) {
  const std::vector<Message> messages = {
      from_user({text("U")}),
      from_chatbot({text("plan")}, {call("a", "f", Json::object()), call("b", "g", Json::object())}),
      tool("a", {text("x<y & \"z\""), doc({{"n", 1}})}),
      tool("b", {}),
      from_chatbot({text("answer")}),
  };
  // Documents take tool call 0, so the calls are 1 and 2.
  const std::string document_turn =
      kTurn + kChatbot + kThinking + kDocumentPlan + kEndThinking +
      R"(<quix:tool_calls><quix:tool_call id="0" name="direct-injected-document"></quix:tool_call>)"
      R"(</quix:tool_calls>)" +
      kEnd + kTurn + kSystem + R"(<quix:tool_results><quix:tool_result id="0" is_error="false">)" +
      R"(<quix:tool_result_item index="0">"&lt;D&gt;"</quix:tool_result_item>)" +
      R"(<quix:tool_result_item index="1">{"n": 3}</quix:tool_result_item>)"
      R"(</quix:tool_result></quix:tool_results>)" +
      kEnd;
  // The two calls follow as ids 1 and 2, with the chatbot's text "plan" as thinking.
  const std::string calls =
      kTurn + kChatbot + kThinking + "plan" + kEndThinking +
      R"(<quix:tool_calls><quix:tool_call id="1" name="f"></quix:tool_call><quix:tool_call id="2" name="g">)"
      R"(</quix:tool_call></quix:tool_calls>)" +
      kEnd;
  // The text "x<y & \"z\"" comes back as a {"content": ...} item, XML-escaped in every Vorn 5
  // template, with the document as item 1; tool "b" with no content gives an empty tool_result.
  const std::string results =
      kTurn + kSystem + R"(<quix:tool_results><quix:tool_result id="1" is_error="false">)" +
      R"(<quix:tool_result_item index="0">{"content": "x&lt;y &amp; \"z\""}</quix:tool_result_item>)" +
      R"(<quix:tool_result_item index="1">{"n": 1}</quix:tool_result_item></quix:tool_result>)" +
      R"(<quix:tool_result id="2" is_error="false"></quix:tool_result></quix:tool_results>)" + kEnd;
  // A plain answer gets an empty thinking block before its text.
  const std::string answer = kTurn + kChatbot + kThinking + kEndThinking + kText + "answer" + kEndText + kEnd;
  for (const char* file : kVrn5Templates) {
    SCOPED_TRACE(file);
    // Grounding is disabled, yet the expected turns still hold the document turn.
    Vrn4Config config{.messages = messages,
                      .documents = {{{"title", "T"}, {"data", "<D>"}}, {{"n", 3}}},
                      .grounding = Grounding::Disabled};
    EXPECT_EQ(turns_of(render(file, config)),
              kTurn + kUser + kText + "U" + kEndText + kEnd + document_turn + calls + results + answer);
    // skip_thinking drops every thinking block, the empty ones and the document plan included: only
    // the generation prompt's opener is left after the platform turn.
    config.additional_template_fields = {{"skip_thinking", true}};
    const std::string output = render(file, config);
    // The first thinking opener after the platform turn is also the last one in the output, so the
    // only one left is the generation prompt's.
    EXPECT_EQ(output.find(kThinking, output.find(kEnd)), output.rfind(kThinking));
  }
}

// --- The output filter reads back what the templates write -----------------------------------------

// The bodies of the chatbot turns of a render: what follows each chatbot turn opener up to its end.
std::vector<std::string> chatbot_turn_bodies(const std::string& output) {
  std::vector<std::string> bodies;
  const std::string opener = kTurn + kChatbot;
  // Each search starts one past the last hit, so every opener is visited once.
  for (std::size_t at = output.find(opener); at != std::string::npos; at = output.find(opener, at + 1)) {
    const std::size_t start = at + opener.size(), end = output.find(kEnd, start);
    // An opener with no end marker after it, which is the trailing generation prompt, gives no
    // body.
    if (end != std::string::npos) bodies.push_back(output.substr(start, end - start));
  }
  return bodies;
}

TEST(JinjaTemplatesRoundTrip, TheFilterReadsBackToolCallsAndCitations) {
  // A call name with characters special to both XML and JSON.
  const std::string name = "f<\"&>";
  // Parameters that exercise escaping, a fraction, false, null, non-ASCII text and empty nested
  // containers, all of which must parse back equal.
  const Json parameters = {{"s", "a<b & \"c\"> &amp;"},
                           {"n", 1.5},
                           {"b", false},
                           {"z", nullptr},
                           {"o", {{"k", {1, {{"d", "x\u00e9"}}, Json::array()}}, {"e", Json::object()}}}};
  // One citation in the thinking "pq" and one in the answer; the filter must report both with
  // these exact values.
  const FilterCitation thinking_citation{1, 2, "q", {{0, {0}}}, true};
  const FilterCitation answer_citation{1, 3, "b\u00e9", {{1, {0, 1}}, {2, {2}}}, false};
  Message answer = from_chatbot({thinking("pq"), text("ab\u00e9d")});
  answer.citations = test::record_citations({thinking_citation, answer_citation});
  answer.citations[0].text = "";  // the records carry spans and sources; the filter finds the text
  answer.citations[1].text = "";
  const std::vector<Message> messages = {
      from_user({text("q")}),
      from_chatbot({text("plan")}, {call("x", name, parameters), call("y", "g", Json::object())}),
      tool("x", {text("r")}),
      tool("y", {}),
      answer,
  };
  const std::vector<Json> documents = {{{"t", 1}}};  // documents take tool call 0: the calls are 1 and 2

  // The JSON reader hands names on as written in the JSON text, and writes no arguments for an empty
  // parameters object; the quix readers decode names and write "{}".
  struct Family {
    // The templates of one family, read with one filter setting.
    std::vector<const char*> files;
    parsing::FilterOptions filter;
    // The call name as the filter reports it for this family.
    std::string name_read;
    // What the filter reports as the arguments of a call with no parameters.
    std::string empty_arguments_read;
  };
  // The Vorn 5 options that the two variants below extend, each with one extra switch.
  const parsing::FilterOptions vrn5 = parsing::FilterOptions().vrn5();
  const Family families[] = {
      {{"vrn3-v1.jinja", "vrn3-v2.jinja", "vrn3-v3.jinja"},
       parsing::FilterOptions().vrn3(),
       json_escape_string(name),
       ""},
      {{"vrn4-v1.jinja", "vrn4-v2.jinja", "vrn4-hf.jinja"},
       parsing::FilterOptions().vrn4(),
       json_escape_string(name),
       ""},
      {{"vrn5.jinja"}, vrn5, name, "{}"},
      {{"vrn5-no-escape.jinja"}, parsing::FilterOptions(vrn5).quix_no_xml_text_decode(), name, "{}"},
      {{"vrn5-nested-xml.jinja"}, parsing::FilterOptions(vrn5).quix_nested_xml(), name, "{}"},
  };
  for (const Family& family : families) {
    for (const char* file : family.files) {
      // Vorn 3 files need a Vrn3Config; all others take a Vrn4Config with the same messages and
      // documents.
      const std::string output = std::string(file).starts_with("vrn3")
                                     ? render(file, Vrn3Config{.messages = messages, .documents = documents})
                                     : render(file, Vrn4Config{.messages = messages, .documents = documents});
      const std::vector<std::string> bodies = chatbot_turn_bodies(output);
      ASSERT_EQ(bodies.size(), 3u) << file;  // the document turn, the calls and the answer
      // Each body is fed in pieces of 1, 3 and 7 bytes, so the filter must reach the same result
      // however the stream is cut.
      for (const std::size_t size : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::string(file) + " in pieces of " + std::to_string(size));
        const parsing::FilterAggregatedResult calls =
            parsing::new_filter(family.filter).process_full(pieces_of(bodies[1], size));
        ASSERT_EQ(calls.tool_calls.size(), 2u) << bodies[1];
        // The document took id 0, so the calls read back as "1" and "2".
        EXPECT_EQ(calls.tool_calls[0].id, "1");
        EXPECT_EQ(calls.tool_calls[0].name, family.name_read);
        // The arguments are compared as parsed JSON, so spacing in the arguments text does not
        // matter.
        EXPECT_EQ(json::parse(calls.tool_calls[0].arguments), parameters);
        EXPECT_EQ(calls.tool_calls[1].id, "2");
        EXPECT_EQ(calls.tool_calls[1].name, "g");
        // The empty call reads back as "" in the JSON families and "{}" in the quix ones.
        EXPECT_EQ(calls.tool_calls[1].arguments, family.empty_arguments_read);

        const parsing::FilterAggregatedResult read =
            parsing::new_filter(family.filter).process_full(pieces_of(bodies[2], size));
        // The thinking and the answer read back whole, and the citations are found again with
        // their text.
        EXPECT_EQ(read.reasoning, "pq");
        EXPECT_EQ(read.content, "ab\u00e9d");
        EXPECT_EQ(read.citations, (std::vector<FilterCitation>{thinking_citation, answer_citation}));
      }
    }
  }
}

// --- Python Jinja2 renders every template to the same bytes ---------------------------------------

// Renders every {"template", "context"} case with Python Jinja2 through the shared conformance oracle;
// nothing when python3, jinja2 or the oracle is missing.
std::optional<std::vector<Json>> render_with_jinja2(const Json& cases) {
  // The oracle directory comes from a build-time macro; if oracle.py cannot be read, there is no
  // oracle.
  const std::string oracle_dir = TAVRIN_JINJA_ORACLE_DIR;
  if (!std::ifstream(oracle_dir + "/oracle.py")) return std::nullopt;
  const std::string input = testing_support::scratch_path("jinja_template_cases.json"),
                    output = testing_support::scratch_path("jinja_template_outputs.json");
  // The cases are written to a scratch file for the driver.
  std::ofstream(input) << cases.dump();
  // Paths are single-quoted for the shell, stdout goes to the output file, and stderr is
  // discarded.
  const std::string command = std::string("python3 '") + TAVRIN_TEMPLATING_TEST_DIR +
                              "/jinja_oracle_driver.py' '" + oracle_dir + "' '" + input + "' > '" + output +
                              "' 2>/dev/null";
  // The result is a wait status, decoded with WIFEXITED and WEXITSTATUS.
  const int status = std::system(command.c_str());
  // 127: the shell found no python3; 3: the driver found no Jinja2.
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 3)) return std::nullopt;
  std::string printed;
  // Reads whatever output exists before the scratch files are removed.
  if (std::ifstream in(output); in) printed.assign(std::istreambuf_iterator<char>(in), {});
  // Both files are removed before the status is checked, so no run leaves them behind.
  std::remove(input.c_str());
  std::remove(output.c_str());
  // Any other failure yields an empty list, which the test then reports as a size mismatch.
  if (status != 0) return std::vector<Json>{};
  // On success the output is one JSON result per case, in order.
  return json::parse(printed).get<std::vector<Json>>();
}

struct DifferentialCase {
  // The case label, the built-in file and the context to render it with.
  std::string name;
  const char* file;
  Json context;
};

std::vector<DifferentialCase> differential_cases() {
  // One document with data full of characters to escape, one without data and with a fraction.
  const std::vector<Json> documents = {{{"title", "T"}, {"data", "D <&> \"q\""}}, {{"n", 3}, {"f", 0.1}}};
  const std::vector<Tool> tools = {make_tool("se\"arch", "Finds \"it\"\nfast", {{"type", "object"}}),
                                   make_tool("calc", "", Json::object())};
  // A conversation meant to reach many template branches: non-ASCII text, an empty image, user
  // thinking, a call name and parameters full of escapes, the large number 1e21, an unknown role,
  // tool messages out of call order and repeated, a tool message for an id no call made, a calling
  // turn with only an image, and an empty chatbot turn.
  const std::vector<Message> conversation = {
      from_system({text("S1"), text("S2")}),
      from_user({text("a\u00e9"), image(""), text("b"), thinking("t")}),
      from_chatbot({text("plan")}, {call("x", "se\"<arch>",
                                         {{"q", "a<b & \"c\">\n"},
                                          {"l", {1, "a", {{"k", nullptr}}}},
                                          {"e", Json::object()},
                                          {"t", true},
                                          {"x", 1e21}}),
                                    call("y", "calc", Json::object())}),
      tool("x", {text("r1"), image("i")}),
      tool("y", {}),
      turn(Role::Unknown, {text("u")}),
      from_chatbot({thinking("t"), text("answer"), text("more"), image("<img>")}),
      from_user({text("again")}),
      tool("y", {doc({{"n", 1}})}),
      tool("x", {doc({{"n", 2}})}),
      tool("z", {}),
      from_chatbot({image("<img>")}, {call("w", "calc", {{"n", -3}})}),
      from_chatbot({}),
  };
  // A short exchange with no tools or documents.
  const std::vector<Message> short_conversation = {from_user({text("hi")}), from_chatbot({text("hello")})};

  // Named Vorn 3 settings, from the defaults to everything set, plus caller fields.
  const std::vector<std::pair<std::string, Vrn3Config>> vrn3 = {
      {"defaults", {}},
      {"everything",
       {.dev_instruction = "Be brief.",
        .documents = documents,
        .available_tools = tools,
        .safety_mode = SafetyMode::Strict,
        .reasoning_type = ReasoningType::Enabled,
        .response_prefix = "P",
        .json_schema = R"({"type": "object"})",
        .json_mode = true}},
      {"reasoning off, no citations",
       {.documents = documents,
        .available_tools = tools,
        .citation_quality = CitationQuality::Off,
        .reasoning_type = ReasoningType::Disabled}},
      {"reasoning unknown, no safety, schema only",
       {.safety_mode = SafetyMode::None, .reasoning_type = ReasoningType::Unknown, .json_schema = "{}"}},
      {"skip preamble, empty preamble", {.dev_instruction = "", .skip_preamble = true}},
      {"caller fields",
       {.available_tools = tools,
        .additional_template_fields = {{"reasoning_effort", "NONE"},
                                       {"thinking_default_val", "Default."},
                                       {"enable_citations", false}}}},
  };
  // Vorn 4 settings, which the Vorn 5 files also use.
  const std::vector<std::pair<std::string, Vrn4Config>> vrn4 = {
      {"defaults", {}},
      {"everything",
       {.dev_instruction = "Be brief.",
        .platform_instruction = "Obey.",
        .documents = documents,
        .available_tools = tools,
        .reasoning_type = ReasoningType::Enabled,
        .response_prefix = "P",
        .json_schema = "{}",
        .json_mode = true}},
      {"reasoning off, grounding disabled",
       {.documents = documents,
        .available_tools = tools,
        .grounding = Grounding::Disabled,
        .reasoning_type = ReasoningType::Disabled}},
      {"caller fields",
       {.available_tools = tools,
        .grounding = std::nullopt,
        .additional_template_fields = {{"skip_thinking", true},
                                       {"reasoning_effort", "none"},
                                       {"response_format", {{"type", "x"}, {"schema", "S"}}}}}},
      {"empty instructions", {.dev_instruction = "", .platform_instruction = "", .json_mode = true}},
  };

  std::vector<DifferentialCase> cases;
  // The structured binding by value copies each config, so setting messages leaves the table
  // unchanged; 6 settings × 2 conversations × 3 files give 36 Vorn 3 cases.
  for (auto [name, config] : vrn3) {
    for (const auto* messages : {&conversation, &short_conversation}) {
      config.messages = *messages;
      // Vorn 3 contexts are built with the vrn3-v1 id whichever file is named, so the three files
      // see the same context.
      for (const char* file : kVrn3Templates) cases.push_back({name, file, jinja_context(config)});
    }
  }
  for (auto [name, config] : vrn4) {
    for (const auto* messages : {&conversation, &short_conversation}) {
      config.messages = *messages;
      // 5 settings × 2 conversations × 6 files give 60 Vorn 4 and Vorn 5 cases, and the three
      // below bring the total to 99.
      for (const char* file : kVrn4Templates) cases.push_back({name, file, jinja_context(file, config)});
      for (const char* file : kVrn5Templates) cases.push_back({name, file, jinja_context(file, config)});
    }
  }
  // The library always sets regen_tool_call_ids false; other hosts may set it.
  for (const char* file : {"vrn3-v1.jinja", "vrn4-v1.jinja", "vrn5.jinja"}) {
    Json context = std::string(file).starts_with("vrn3")
                       ? jinja_context(Vrn3Config{.messages = conversation, .documents = documents})
                       : jinja_context(file, Vrn4Config{.messages = conversation});
    // The flag is set on the finished context, after the entry point has built it.
    context["regen_tool_call_ids"] = true;
    cases.push_back({"regenerated ids", file, std::move(context)});
  }
  return cases;
}

TEST(JinjaTemplatesPortability, PythonJinja2RendersTheSameBytes) {
  const std::vector<DifferentialCase> cases = differential_cases();
  Json inputs = Json::array();
  for (const DifferentialCase& c : cases) {
    // Each input pairs a built-in template's text with its context, in the order of cases, and the
    // outputs follow that order.
    inputs.push_back({{"template", builtin_text(c.file)}, {"context", c.context}});
  }
  const std::optional<std::vector<Json>> outputs = render_with_jinja2(inputs);
  // Without python3, Jinja2 or the oracle there is nothing to compare against.
  if (!outputs) SKIP_WITHOUT_SUITE("python3 with jinja2, or the conformance oracle, is missing");
  // An empty list from a failed driver run fails here.
  ASSERT_EQ(outputs->size(), cases.size()) << "the oracle driver failed";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].file) + ": " + cases[i].name + " #" + std::to_string(i));
    const Json& expected = (*outputs)[i];
    // Each oracle result must carry ok set to true before its text is compared.
    ASSERT_TRUE(expected.value("ok", false)) << "Jinja2 failed: " << expected.dump();
    // Our renderer gets the same template text under one fixed name and renders the same context.
    const std::string ours = get_jinja_env("chat_template.jinja", builtin_text(cases[i].file))
                                 .chat_template.render(cases[i].context);
    EXPECT_EQ(ours, expected["text"].get<std::string>());
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating::test
