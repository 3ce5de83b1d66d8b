// Prompts from JSON configurations through render_vrn3 and render_vrn4 with the built-in Liquid
// templates: what the configuration reader, the conversions and the context add on the way to the
// templates (whose output for hand-built contexts liquid_templates_test.cpp checks), and the errors
// of the Liquid path.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "errors/tavrin_error.h"
#include "templating/render_context.h"
#include "tests/templating/liquid_template_fixtures.h"
#include "tests/templating/render_config.h"

namespace orvane_tavrin::templating {
namespace {

using namespace config_json;
using errors::TavrinError;
namespace fx = testing;

// Turn openers for the three roles: each is kTurn followed by the role token, so an expected turn
// below reads as opener, body, then kEnd.
const std::string kSys = kTurn + "<|SYSTEM_TOKEN|>";
const std::string kUsr = kTurn + "<|USER_TOKEN|>";
const std::string kBot = kTurn + "<|CHATBOT_TOKEN|>";
// The thinking text that the document pseudo call carries in front of its action; kDocumentCall
// puts it inside think().
const std::string kPlan = "I will look through the document to address the users needs.";

// Body wrappers as the expected turns use them: run holds a Vorn 4 text, think holds thinking in
// either version, and respond holds a Vorn 3 chatbot answer.
std::string run(const std::string& t) { return "<|START_TEXT|>" + t + "<|END_TEXT|>"; }
std::string think(const std::string& t) { return "<|START_THINKING|>" + t + "<|END_THINKING|>"; }
std::string respond(const std::string& t) { return "<|START_RESPONSE|>" + t + "<|END_RESPONSE|>"; }

// Builds one action entry, with the parameters inserted as raw JSON text rather than quoted. For
// example, call("0", "search", R"({"q": "x"})") gives {"tool_call_id": "0", "tool_name": "search",
// "parameters": {"q": "x"}}.
std::string call(const std::string& id, const std::string& name, const std::string& parameters) {
  return R"({"tool_call_id": ")" + id + R"(", "tool_name": ")" + name + R"(", "parameters": )" + parameters + "}";
}
// Wraps the entries in the action block, one entry per line and indented four spaces. Two calls A
// and B give "[\n    A,\n    B\n]", and an empty list gives "[\n]".
std::string actions(const std::vector<std::string>& calls) {
  std::string list = "<|START_ACTION|>[";
  // The first entry gets only a newline and each later one gets a comma before its newline, so no
  // trailing comma appears before the closing bracket.
  for (std::size_t i = 0; i < calls.size(); ++i) list += (i > 0 ? ",\n    " : "\n    ") + calls[i];
  return list + "\n]<|END_ACTION|>";
}

// One tool call's index as the prompt prints it, with the JSON texts of its results in output
// order.
struct Result {
  std::string id;
  std::vector<std::string> documents;
};
// Builds the tool result block, keying each entry's documents by their position as strings. An
// entry with id "1" and one document D gives {\n        "tool_call_id": "1",\n        "results":
// {\n            "0": D\n        },\n        "is_error": null\n    }.
std::string results(const std::vector<Result>& entries, Version version) {
  std::string list = "<|START_TOOL_RESULT|>[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) list += ",\n";
    list += "    {\n        \"tool_call_id\": \"" + entries[i].id + "\",\n        \"results\": {\n";
    const auto& docs = entries[i].documents;
    for (std::size_t d = 0; d < docs.size(); ++d) {
      // Documents are joined by ",\n" at twelve spaces of indentation. The newline after the last
      // one comes from the check below, not from this loop.
      list += (d > 0 ? ",\n" : "") + std::string(12, ' ') + "\"" + std::to_string(d) + "\": " + docs[d];
    }
    // An entry without documents: an empty line in Vorn 3, none in Vorn 4.
    if (!docs.empty() || version == Version::Vrn3) list += "\n";
    // Each entry closes its results object and ends with a null is_error, whatever its documents
    // are.
    list += "        },\n        \"is_error\": null\n    }";
  }
  // Entries are joined by ",\n", and the list closes on its own line.
  return list + "\n]<|END_TOOL_RESULT|>";
}

// The document turn is two turns: the pseudo tool call 0 and its results.
const std::string kDocumentCall = kBot + think(kPlan) + actions({call("0", "direct-injected-document", "{}")}) + kEnd;
// The version only changes an entry without documents, so passing Vorn 3 serves both versions for
// as long as the list is not empty, as it is in every use below.
std::string document_results(const std::vector<std::string>& documents) {
  return kSys + results({{"0", documents}}, Version::Vrn3) + kEnd;
}

// Turns a list of members into a configuration, so an empty string gives an empty object and adds
// no options.
Json config_with(const std::string& members) { return json::parse("{" + members + "}"); }

// --- Whole prompts -------------------------------------------------------------------------------

TEST(RenderLiquid, WorkedExamplesByteForByte) {
  // A system message and a user message, with no other options, so the default preambles and
  // settings show in full.
  const Json config = {{"messages", {message("system", {text("You are a guide.")}), message("user", {text("Where is Paris?")})}}};
  // The language sentence that the Vorn 3 system preamble prints between the cutoff line and the
  // default preamble.
  const std::string languages =
      "You have been trained on data in English, French, Spanish, Italian, German, Portuguese, Japanese, Korean, "
      "Modern Standard Arabic, Mandarin, Russian, Indonesian, Turkish, Dutch, Polish, Persian, Vietnamese, Czech, "
      "Hindi, Ukrainian, Romanian, Greek and Hebrew but have the ability to speak many more languages.";
  const std::string default_heading = "# Default Preamble\n";
  const std::string default_preamble = fx::prose("default_preamble");
  // The expected text below writes the heading out and then appends the rest of the fixture. That
  // equals the whole fixture only if the fixture starts with the heading, so this assertion stops
  // the comparison from passing on a wrong split.
  ASSERT_TRUE(default_preamble.starts_with(default_heading));
  // Vorn 3 puts its own system preamble in a first turn, with the contextual safety prose when no
  // safety mode is set. The caller's system message follows as a separate system turn, and the
  // chatbot opener with no body ends the prompt.
  EXPECT_EQ(render(Version::Vrn3, config),
            "<BOS_TOKEN><|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|># System Preamble\n" + fx::prose("safety_contextual") +
                "\n\nYour information cutoff date is June 2024.\n\n" + languages + "\n\n# Default Preamble\n" +
                default_preamble.substr(default_heading.size()) +
                "<|END_OF_TURN_TOKEN|><|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|>You are a guide."
                "<|END_OF_TURN_TOKEN|><|START_OF_TURN_TOKEN|><|USER_TOKEN|>Where is Paris?"
                "<|END_OF_TURN_TOKEN|><|START_OF_TURN_TOKEN|><|CHATBOT_TOKEN|>");
  // Vorn 4 prints the tool list even with no tools, as "[\n\n]", and wraps every text in
  // START_TEXT and END_TEXT.
  EXPECT_EQ(render(Version::Vrn4, config),
            "<BOS_TOKEN><|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|><|START_TEXT|># Available Tools\n```json\n[\n\n]\n```"
            "<|END_TEXT|><|END_OF_TURN_TOKEN|><|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|><|START_TEXT|>You are a guide."
            "<|END_TEXT|><|END_OF_TURN_TOKEN|><|START_OF_TURN_TOKEN|><|USER_TOKEN|><|START_TEXT|>Where is Paris?"
            "<|END_TEXT|><|END_OF_TURN_TOKEN|><|START_OF_TURN_TOKEN|><|CHATBOT_TOKEN|>");
}

// Each option reaches the template as the context value the template tests assume for it: the
// rendered prompt equals the template's output for that hand-built context.
TEST(RenderLiquid, OptionsBecomeTheContextTheTemplatesRead) {
  // Pairs configuration members with the fixture context that should produce the same prompt;
  // fields the case leaves unset keep the fixture's defaults.
  struct Vrn3Case {
    const char* options;
    fx::Vrn3 context;
  };
  // The cases fix how values are normalised. Safety and citation values are upper-cased ("none"
  // becomes "NONE"), and unknown values pass through upper-cased. A null safety mode gives the
  // default, while a null citation quality gives a null citation_mode. "disabled" reasoning also
  // sets skip_thinking, but "unknown" does not.
  const Vrn3Case vrn3_cases[] = {
      {"", {}},
      {R"("safety_mode": "STRICT")", {.safety_mode = "STRICT"}},
      {R"("safety_mode": "none")", {.safety_mode = "NONE"}},
      {R"("safety_mode": "Contextual")", {.safety_mode = "CONTEXTUAL"}},
      {R"("safety_mode": "unknown")", {.safety_mode = "UNKNOWN"}},
      {R"("safety_mode": null)", {}},
      {R"("citation_quality": "off")", {.citation_mode = "OFF"}},
      {R"("citation_quality": null)", {.citation_mode = nullptr}},
      {R"("citation_quality": "UNKNOWN")", {.citation_mode = "UNKNOWN"}},
      {R"("reasoning_type": "enabled")", {.reasoning_enabled = true}},
      {R"("reasoning_type": "disabled")", {.reasoning_enabled = false, .skip_thinking = true}},
      {R"("reasoning_type": "unknown")", {.reasoning_enabled = false}},
      {R"("reasoning_type": "disabled", "citation_quality": "off")",
       {.citation_mode = "OFF", .reasoning_enabled = false, .skip_thinking = true}},
      {R"("dev_instruction": "Be brief.")", {.preamble = "Be brief."}},
      {R"("dev_instruction": "")", {.preamble = ""}},
      {R"("skip_preamble": true, "dev_instruction": "Mine.")", {.preamble = "Mine.", .skip_preamble = true}},
      {R"("json_mode": true, "json_schema": "{\"type\": \"object\"}")",
       {.json_schema = R"({"type": "object"})", .json_mode = true}},
      {R"("json_mode": true, "json_schema": "", "dev_instruction": "D")",
       {.preamble = "D", .json_schema = "", .json_mode = true}},
      {R"("response_prefix": "Sure:")", {.response_prefix = "Sure:"}},
  };
  // Every case gets the same user message and tool, so any difference in the render comes from the
  // options alone.
  const Json messages = {message("user", {text("u")})};
  const Json tools = {tool("f", "d", Json::object())};
  for (const Vrn3Case& c : vrn3_cases) {
    // The messages and tools are set after parsing, so they replace anything of the same name in
    // the options text.
    Json config = config_with(c.options);
    config["messages"] = messages;
    config["available_tools"] = tools;
    // The case's context is copied and given the same message and tool in fixture form: the role
    // as "USER" and the tool parameters as the text "{}".
    fx::Vrn3 context = c.context;
    context.messages = {fx::message("USER", {fx::text("u")})};
    context.available_tools = {fx::tool("f", "d", "{}")};
    // The whole prompts are compared, and a failure names the options text that produced it.
    EXPECT_EQ(render(Version::Vrn3, config), fx::render_vrn3_liquid(context.context())) << c.options;
  }

  struct Vrn4Case {
    const char* options;
    fx::Vrn4 context;
  };
  // For Vorn 4, grounding is upper-cased and null stays null. Disabled reasoning leaves the
  // context at its defaults. dev_instruction maps to developer_instruction, and
  // platform_instruction maps to platform_instruction_override.
  const Vrn4Case vrn4_cases[] = {
      {"", {}},
      {R"("grounding": "disabled")", {.grounding = "DISABLED"}},
      {R"("grounding": null)", {.grounding = nullptr}},
      {R"("grounding": "unknown")", {.grounding = "UNKNOWN"}},
      {R"("reasoning_type": "disabled")", {}},
      {R"("dev_instruction": "Be brief.")", {.developer_instruction = "Be brief."}},
      {R"("dev_instruction": "")", {.developer_instruction = ""}},
      {R"("platform_instruction": "Obey.")", {.platform_instruction_override = "Obey."}},
      {R"("json_mode": true, "json_schema": "{}")", {.json_schema = "{}", .json_mode = true}},
      {R"("json_mode": true, "json_schema": "")", {.json_schema = "", .json_mode = true}},
      {R"("response_prefix": "Sure:")", {.response_prefix = "Sure:"}},
  };
  for (const Vrn4Case& c : vrn4_cases) {
    Json config = config_with(c.options);
    config["messages"] = messages;
    config["available_tools"] = tools;
    fx::Vrn4 context = c.context;
    context.messages = {fx::message("USER", {fx::text("u")})};
    context.available_tools = {fx::tool("f", "d", "{}")};
    // The same comparison as above, against the Vorn 4 Liquid template.
    EXPECT_EQ(render(Version::Vrn4, config), fx::render_vrn4_liquid(context.context())) << c.options;
  }
}

// What a reader of the prompt sees for the settings whose output is easiest to get wrong.
TEST(RenderLiquid, VisibleEffectsOfSettings) {
  // Where the case's text must sit in the rendered prompt.
  enum class Where { Starts, Contains, Lacks, Ends };
  struct Case {
    Version version;
    const char* options;
    Where where;
    std::string text;
  };
  // The last sentence of the JSON mode instruction, used as an anchor for the schema line that may
  // follow it.
  const std::string json_instruction_end = "Return only the JSON and nothing else.";
  // With safety NONE, the preamble heading is followed directly by the cutoff line. skip_preamble
  // with an empty dev instruction still leaves an empty system turn; without a dev instruction,
  // the user turn follows BOS directly. A schema without json_mode prints no JSON text at all.
  const Case cases[] = {
      {Version::Vrn3, R"("safety_mode": "NONE")", Where::Contains,
       "# System Preamble\n\nYour information cutoff date is June 2024."},
      {Version::Vrn3, R"("skip_preamble": true, "dev_instruction": "")", Where::Starts,
       "<BOS_TOKEN>" + kSys + kEnd + kUsr + "u" + kEnd},
      {Version::Vrn3, R"("skip_preamble": true)", Where::Starts, "<BOS_TOKEN>" + kUsr + "u" + kEnd},
      {Version::Vrn3, R"("json_schema": "{}")", Where::Lacks, "JSON"},
      {Version::Vrn4, R"("json_schema": "{}")", Where::Lacks, "JSON"},
      // An empty schema is a truthy Liquid value for Vorn 3: the line prints with nothing after it.
      {Version::Vrn3, R"("json_mode": true, "json_schema": "")", Where::Contains,
       json_instruction_end + "\nYour output should adhere to the following json schema:\n" + kEnd},
      // Vorn 4 asks for a schema that is not empty.
      {Version::Vrn4, R"("json_mode": true, "json_schema": "")", Where::Contains,
       json_instruction_end + "<|END_TEXT|>" + kEnd},
      {Version::Vrn4, R"("json_mode": true, "json_schema": "{\"a\": 1}")", Where::Contains,
       json_instruction_end + "\nYour output should adhere to the following json schema:\n{\"a\": 1}<|END_TEXT|>"},
      {Version::Vrn3, R"("response_prefix": "Sure: ")", Where::Ends, kEnd + kBot + "Sure: "},
      {Version::Vrn4, R"("response_prefix": "Sure: ")", Where::Ends, kEnd + kBot + "Sure: "},
      {Version::Vrn3, "", Where::Ends, kEnd + kBot},
      {Version::Vrn4, "", Where::Ends, kEnd + kBot},
      // A template id matters only to Jinja renders.
      {Version::Vrn3, R"("template_id": "vrn4-v1")", Where::Ends, kUsr + "u" + kEnd + kBot},
      {Version::Vrn4, R"("template_id": "no such id")", Where::Ends, kUsr + run("u") + kEnd + kBot},
  };
  for (const Case& c : cases) {
    Json config = config_with(c.options);
    config["messages"] = {message("user", {text("u")})};
    const std::string prompt = render(c.version, config);
    // Every failure below carries the version, the options and the whole prompt.
    SCOPED_TRACE(std::string(version_name(c.version)) + " {" + c.options + "}\n" + prompt);
    switch (c.where) {
      case Where::Starts: EXPECT_TRUE(prompt.starts_with(c.text)) << c.text; break;
      case Where::Contains: EXPECT_NE(prompt.find(c.text), std::string::npos) << c.text; break;
      case Where::Lacks: EXPECT_EQ(prompt.find(c.text), std::string::npos) << c.text; break;
      case Where::Ends: EXPECT_TRUE(prompt.ends_with(c.text)) << c.text; break;
    }
  }
}

// Tool names and descriptions are JSON-escaped, parameter schemas keep their key order, and the
// document pseudo tool leads the list.
TEST(RenderLiquid, ToolsListFromTheConfiguration) {
  // The schema's keys are in the order type, required, properties. A sorted object would put
  // properties first, so the expected entry shows that the given order is kept.
  const Json parameters = json::parse(R"({"type": "object", "required": ["q"], "properties": {"q": {"type": "string"}}})");
  // The quotes in the name print as \" and the newline in the description prints as \n, and the
  // entry ends with a null responses member.
  const std::string entry =
      R"({"name": "get \"x\"", "description": "line1\nline2", "parameters": {"type": "object", "required": ["q"], )"
      R"("properties": {"q": {"type": "string"}}}, "responses": null})";
  Json config = {{"available_tools", {tool("get \"x\"", "line1\nline2", parameters)}}};
  for (Version version : {Version::Vrn3, Version::Vrn4}) {
    // The loop's second version starts from the configuration that the first left with documents,
    // so they are removed before the check without documents.
    config.erase("documents");
    EXPECT_NE(render(version, config).find("```json\n[\n    " + entry + "\n]\n```"), std::string::npos)
        << version_name(version);
    // With a document present, the document tool fixture comes before the caller's tool in the
    // same list.
    config["documents"] = {{{"title", "T"}}};
    EXPECT_NE(render(version, config).find("```json\n[\n    " + fx::prose("document_tool") + ",\n    " + entry + "\n]\n```"),
              std::string::npos)
        << version_name(version);
  }
}

// --- The conversation turns, piece by piece ------------------------------------------------------

TEST(RenderLiquid, ConversationTurns) {
  // The spacing inside the parameters is not kept: the prompt prints {"q": "x"}, as the expected
  // actions show.
  const Json search_call = tool_call("a", "search", R"({ "q" : "x" })");
  const Json one_doc = {{{"title", "T"}, {"n", 3}}};
  // one_doc as its turn prints it: members in the given order, with the number unquoted.
  const std::string one_doc_text = R"({"title": "T", "n": 3})";
  struct Case {
    const char* name;
    Json config;
    // Tool results with multipart items are refused by Vorn 3, so such a case has no Vorn 3
    // expectation.
    std::optional<std::vector<std::string>> vrn3;  // absent: not a Vorn 3 configuration
    std::vector<std::string> vrn4;
  };
  const auto both = [](Version v, const std::string& vrn3, const std::string& vrn4) {
    return v == Version::Vrn3 ? vrn3 : vrn4;
  };
  // Turns whose framing differs between the versions.
  const auto user = [&](Version v, const std::string& t) { return both(v, kUsr + t + kEnd, kUsr + run(t) + kEnd); };
  // A system text sits bare in Vorn 3 and inside run in Vorn 4.
  const auto system = [&](Version v, const std::string& t) { return both(v, kSys + t + kEnd, kSys + run(t) + kEnd); };
  // A chatbot text goes inside respond for Vorn 3 and inside run for Vorn 4.
  const auto answer = [&](Version v, const std::string& t) {
    return both(v, kBot + respond(t) + kEnd, kBot + run(t) + kEnd);
  };
  using Turns = std::vector<std::string>;
  std::vector<Case> cases;
  // `turns` gives the expected turns of a version.
  const auto add = [&](const char* name, Json config, auto&& turns) {
    // Each case added through add gets a Vorn 3 expectation, so only cases pushed directly can
    // leave it out.
    cases.push_back({name, std::move(config), turns(Version::Vrn3), turns(Version::Vrn4)});
  };

  // Call ids "a" and "b" print as "0" and "1", in the order the calls are made. The four tool
  // messages become one system turn, with entries ordered by first result (b before a). Both of
  // a's messages merge into one entry as documents "0" and "1", and the chatbot's text before its
  // calls prints as thinking.
  add("calls and results without documents: indices from 0",
      {{"messages",
        {message("user", {text("Find")}), message("chatbot", {text("plan")}, {search_call, tool_call("b", "clock", "{}")}),
         tool_message("b", {text("noon")}), tool_message("a", {text("r1")}),
         tool_message("a", {document({{"title", "T"}})}), message("chatbot", {text("done")})}}},
      [&](Version v) {
        return Turns{
            user(v, "Find"),
            kBot + think("plan") + actions({call("0", "search", R"({"q": "x"})"), call("1", "clock", "{}")}) + kEnd,
            kSys + results({{"1", {R"({"content": "noon"})"}}, {"0", {R"({"content": "r1"})", R"({"title": "T"})"}}}, v) +
                kEnd,
            answer(v, "done")};
      });
  // The documents' pseudo call takes index 0, so the search call becomes "1". The two document
  // turns come right after the first user turn. A chatbot turn with empty content and a call
  // prints only its action, with no thinking.
  add("documents take index 0 and follow the first user turn",
      {{"documents", one_doc},
       {"messages",
        {message("system", {text("S")}), message("user", {text("Q")}), message("chatbot", Json::array(), {search_call}),
         tool_message("a", {text("r")}), message("user", {text("More")})}}},
      [&](Version v) {
        return Turns{system(v, "S"),
                                        user(v, "Q"),
                                        kDocumentCall,
                                        document_results({one_doc_text}),
                                        kBot + actions({call("1", "search", R"({"q": "x"})")}) + kEnd,
                                        kSys + results({{"1", {R"({"content": "r"})"}}}, v) + kEnd,
                                        user(v, "More")};
      });
  // When the first turn after the system turns is a tool turn, the documents follow it. That tool
  // message's id, which no call names, still prints as the next index, 1.
  add("documents follow a first tool turn",
      {{"documents", one_doc},
       {"messages", {message("system", {text("S")}), tool_message("z", {text("r")}), message("user", {text("u")})}}},
      [&](Version v) {
        return Turns{system(v, "S"), kSys + results({{"1", {R"({"content": "r"})"}}}, v) + kEnd,
                                        kDocumentCall, document_results({one_doc_text}), user(v, "u")};
      });
  // A first chatbot turn also comes before the document turns.
  add("documents follow a first chatbot turn",
      {{"documents", one_doc}, {"messages", {message("chatbot", {text("a")}), message("user", {text("u")})}}},
      [&](Version v) {
        return Turns{answer(v, "a"), kDocumentCall, document_results({one_doc_text}), user(v, "u")};
      });
  // With only system turns, the documents follow the last of them. Two documents take keys "0" and
  // "1", and "<x>" prints unchanged.
  add("documents follow the last of system turns only",
      {{"documents", {{{"a", 1}}, {{"b", "<x>"}}}},
       {"messages", {message("system", {text("s")}), message("system", {text("t")})}}},
      [&](Version v) {
        return Turns{system(v, "s"), system(v, "t"), kDocumentCall,
                                        document_results({R"({"a": 1})", R"({"b": "<x>"})"})};
      });
  // Without messages, the conversation is just the two document turns.
  add("documents without messages", {{"documents", one_doc}},
      [&](Version) { return Turns{kDocumentCall, document_results({one_doc_text})}; });
  // Vorn 3 joins consecutive texts with a newline ("a\nb"), prints the image raw and appends the
  // next text with no separator. Vorn 4 runs consecutive texts together in one run ("ab") and
  // keeps the image outside any run.
  add("user content: texts, an image, a text",
      {{"messages", {message("user", {text("a"), text("b"), image("<img>"), text("c")})}}}, [&](Version v) {
        return Turns{both(v, kUsr + "a\nb<img>c" + kEnd, kUsr + run("ab") + "<img>" + run("c") + kEnd)};
      });
  // Only the thinking and the first text reach the turn; the second text "b" is dropped.
  add("a chatbot turn prints its thinking and first text only",
      {{"messages", {message("chatbot", {thinking("t"), text("a"), text("b")})}}},
      [&](Version v) { return Turns{both(v, kBot + think("t") + respond("a") + kEnd, kBot + think("t") + run("a") + kEnd)}; });
  // An unknown role prints as written, directly after kTurn, where a role token would otherwise
  // go.
  add("unknown role", {{"messages", {message("unknown", {text("?")})}}}, [&](Version v) {
    return Turns{both(v, kTurn + "unknown?" + kEnd, kTurn + "unknown" + run("?") + kEnd)};
  });
  // The chatbot's image is not printed. The tool message with no content gives an entry without
  // documents, whose closing differs between the versions as results() builds it.
  add("a tool turn without content",
      {{"messages", {message("chatbot", {image("<img>")}, {search_call}), tool_message("a", Json::array())}}},
      [&](Version v) {
        return Turns{kBot + actions({call("0", "search", R"({"q": "x"})")}) + kEnd,
                                        kSys + results({{"0", {}}}, v) + kEnd};
      });
  // Indices count characters, not bytes. Characters 6 to 11 of "héllo wörld" are "wörld", whereas
  // byte 6 falls before the "w" because "é" takes two bytes. Each source prints as its call index
  // followed by its result indices, as in 0:[1,2],1:[0].
  const Json citation_user = json::parse(
      R"([{"start_index": 6, "end_index": 11, "text": "w", "is_thinking": false,
           "sources": [{"tool_call_index": 0, "tool_result_indices": [1, 2]}, {"tool_call_index": 1, "tool_result_indices": [0]}]}])");
  // is_thinking picks the span's target: 0 to 1 marks "I" in the thinking, and 0 to 5 marks
  // "Paris" in the text. An empty index list prints as [].
  const Json citation_chatbot = json::parse(
      R"([{"start_index": 0, "end_index": 1, "text": "I", "is_thinking": true,
           "sources": [{"tool_call_index": 0, "tool_result_indices": [1]}]},
          {"start_index": 0, "end_index": 5, "text": "Paris", "is_thinking": false,
           "sources": [{"tool_call_index": 2, "tool_result_indices": []}]}])");
  Json cited_user = message("user", {text("h\xC3\xA9llo w\xC3\xB6rld")});
  cited_user["citations"] = citation_user;
  Json cited_chatbot = message("chatbot", {thinking("I look"), text("Paris is big")});
  cited_chatbot["citations"] = citation_chatbot;
  // The system message carries the same citations as the user message, but the expected system
  // turn shows them unmarked.
  Json cited_system = message("system", {text("sys")});
  cited_system["citations"] = citation_user;
  add("citations are marked in texts and thinking, not in system texts",
      {{"messages", {cited_system, cited_user, cited_chatbot}}}, [&](Version v) {
        return Turns{
            system(v, "sys"), user(v, "h\xC3\xA9llo <zq>w\xC3\xB6rld</zq: 0:[1,2],1:[0]>"),
            both(v, kBot + think("<zq>I</zq: 0:[1]> look") + respond("<zq>Paris</zq: 2:[]> is big") + kEnd,
                 kBot + think("<zq>I</zq: 0:[1]> look") + run("<zq>Paris</zq: 2:[]> is big") + kEnd)};
      });
  // Vorn 3 refuses multipart items; Vorn 4 writes them as a list inside the tool result.
  cases.push_back(
      {"tool results of every content kind",
       {{"messages",
         {message("chatbot", Json::array(), {search_call}),
          tool_message("a", {text("x"), image("P"), document({{"k", "v"}}), multipart({text("y"), image("Q")})})}}},
       std::nullopt,
       {kBot + actions({call("0", "search", R"({"q": "x"})")}) + kEnd,
        kSys +
            results({{"0",
                      {R"({"content": "x"})", R"({"image_content": "P"})", R"({"k": "v"})",
                       R"([{"content": "y"}, {"image_content": "Q"}])"}}},
                    Version::Vrn4) +
            kEnd}});

  for (const Case& c : cases) {
    for (Version version : {Version::Vrn3, Version::Vrn4}) {
      // Cases without a Vorn 3 expectation are only rendered for Vorn 4.
      if (version == Version::Vrn3 && !c.vrn3) continue;
      const std::string prompt = render(version, c.config);
      std::vector<std::string> all = turns_of(prompt);
      // At least two turns are needed, so that the slice below, from the second turn up to the one
      // before last, is a valid range.
      ASSERT_GE(all.size(), 2u) << prompt;
      // Without the system or platform turn in front and the generation prompt behind.
      const std::vector<std::string> conversation(all.begin() + 1, all.end() - 1);
      // Only the conversation is compared, so the system or platform turn in front stays free to
      // change with the options.
      EXPECT_EQ(conversation, version == Version::Vrn3 ? *c.vrn3 : c.vrn4) << c.name << ", " << version_name(version);
      // The last turn must be the chatbot opener with no body, which is the generation prompt.
      EXPECT_EQ(all.back(), kBot) << c.name;
    }
  }
}

// Escaping reaches the texts, thinking, tool results and documents of the conversation, and nothing
// the caller wrote as instructions or tools.
TEST(RenderLiquid, EscapedSpecialTokens) {
  const std::string eot = "<|END_OF_TURN_TOKEN|>";
  // The end-of-turn token appears in every caller-written place: the dev instruction, the tool's
  // name, description and schema, a document's key and value, and the system, user, chatbot and
  // tool contents, including the tool call's name and parameters.
  const Json config = {
      {"escaped_special_tokens", {{eot, "[EOT]"}}},
      {"dev_instruction", "dev" + eot},
      {"available_tools", {tool("f" + eot, "d" + eot, {{"x", eot}})}},
      {"documents", {{{eot, "v" + eot}, {"n", 1}}}},
      {"messages",
       {message("system", {text("s" + eot), thinking("st" + eot)}), message("user", {text("u" + eot), image(eot + "img")}),
        message("chatbot", {thinking("t" + eot), text("a" + eot)}),
        message("chatbot", Json::array(), {tool_call("c", "n" + eot, R"({"p": ")" + eot + R"("})")}),
        tool_message("c", {text("r" + eot), image(eot)})}},
  };
  // Texts and thinking of the system, user, chatbot and tool messages are escaped, except the
  // system text. Images, the tool call's name and parameters, and the tool list keep the raw
  // token. The document's key and value are both escaped.
  const std::vector<std::string> common = {
      "s" + eot,
      "st[EOT]",
      "u[EOT]",
      eot + "img",
      think("t[EOT]"),
      R"("tool_name": "n)" + eot + R"(", "parameters": {"p": ")" + eot + R"("}})",
      R"("0": {"content": "r[EOT]"},)",
      R"("1": {"image_content": ")" + eot + R"("})",
      R"("0": {"[EOT]": "v[EOT]", "n": 1})",
      R"({"name": "f)" + eot + R"(", "description": "d)" + eot + R"(", "parameters": {"x": ")" + eot + R"("}, )",
  };
  struct Case {
    Version version;
    std::vector<std::string> own;
  };
  // Vorn 3 prints the raw dev instruction with the turn's real end right after it; Vorn 4 puts it
  // in a run. In both, the chatbot text is escaped.
  const Case cases[] = {
      {Version::Vrn3, {"\ndev" + eot + "<|END_OF_TURN_TOKEN|>", respond("a[EOT]")}},
      {Version::Vrn4, {run("dev" + eot), run("a[EOT]")}},
  };
  for (const Case& c : cases) {
    const std::string prompt = render(c.version, config);
    SCOPED_TRACE(std::string(version_name(c.version)) + "\n" + prompt);
    std::vector<std::string> expected = common;
    expected.insert(expected.end(), c.own.begin(), c.own.end());
    for (const std::string& piece : expected) EXPECT_NE(prompt.find(piece), std::string::npos) << piece;
    // st, u, t, a, r and the document's key and value: nothing else is escaped.
    std::size_t escaped = 0;
    // The search restarts one byte past each match; "[EOT]" cannot overlap itself, so this counts
    // each occurrence once.
    for (std::size_t at = prompt.find("[EOT]"); at != std::string::npos; at = prompt.find("[EOT]", at + 1)) ++escaped;
    EXPECT_EQ(escaped, 7u);
  }
}

// --- The context ---------------------------------------------------------------------------------

// A caller key the renderer also sets keeps its place with the renderer's value; the others come
// first, as the caller gave them.
TEST(RenderLiquid, AdditionalFieldsComeFirstAndLoseTheRenderersKeys) {
  // json_mode and messages are keys that the renderer also sets; extra is the caller's own.
  const Json config = config_with(R"("additional_template_fields": {"json_mode": "x", "messages": 7, "extra": [1]},
                                     "messages": [{"role": "user", "content": [{"type": "text", "text": "u"}]}])");
  const Json v3 = vrn3_context(RenderVrn3Options::deserialize(config));
  std::vector<std::string> keys;
  for (const auto& [key, value] : v3.items()) keys.push_back(key);
  // Caller keys come first in their given order, and the renderer's own keys follow. There is no
  // reasoning_options key because the configuration has no reasoning type.
  EXPECT_EQ(keys, (std::vector<std::string>{"json_mode", "messages", "extra", "preamble", "documents", "available_tools",
                                            "citation_mode", "safety_mode", "skip_preamble", "skip_thinking",
                                            "response_prefix", "json_schema"}));
  // The caller's "x" and 7 are replaced by the renderer's values while keeping the caller's
  // positions.
  EXPECT_EQ(v3["json_mode"], false);
  EXPECT_EQ(v3["messages"][0]["role"], "USER");
  EXPECT_EQ(v3["extra"], Json::array({1}));

  const Json v4 = vrn4_context(RenderVrn4Options::deserialize(config), false, false);
  keys.clear();
  for (const auto& [key, value] : v4.items()) keys.push_back(key);
  // The Vorn 4 context sets no skip_thinking, safety or citation keys, so such caller keys would
  // pass through unchanged.
  EXPECT_EQ(keys, (std::vector<std::string>{"json_mode", "messages", "extra", "developer_instruction",
                                            "platform_instruction_override", "documents", "available_tools",
                                            "grounding", "response_prefix", "json_schema"}));
}

// The caller's greeting prints. messages.size is 1, from the renderer's list rather than the
// caller's 7. The caller's preamble prints as nothing and json_mode as false, because the
// renderer's values win. For Vorn 4, grounding null prints as nothing, and skip_thinking, which
// its context does not set, keeps the caller's true.
TEST(RenderLiquid, AdditionalFieldsReachTheTemplate) {
  struct Case {
    Version version;
    const char* config;
    const char* expected;
  };
  const Case cases[] = {
      {Version::Vrn3,
       R"({"template": "{{ greeting }}|{{ messages.size }}|{{ messages[0].content[0].data }}|{{ preamble }}|{{ json_mode }}",
           "additional_template_fields": {"greeting": "hi", "messages": 7, "preamble": "caller", "json_mode": "x"},
           "messages": [{"role": "user", "content": [{"type": "text", "text": "u"}]}]})",
       "hi|1|u||false"},
      {Version::Vrn4,
       R"({"template": "{{ greeting.to }}|{{ developer_instruction }}|{{ grounding }}|{{ skip_thinking }}",
           "additional_template_fields": {"greeting": {"to": "you"}, "developer_instruction": "caller",
                                          "grounding": "X", "skip_thinking": true},
           "grounding": null})",
       "you|||true"},
      // The renderer sets no "reasoning_options" without a reasoning type.
      {Version::Vrn3,
       R"({"template": "{{ reasoning_options.enabled }}", "additional_template_fields": {"reasoning_options": {"enabled": 1}}})",
       "1"},
      {Version::Vrn3,
       R"({"template": "{{ reasoning_options.enabled }}", "reasoning_type": "unknown",
           "additional_template_fields": {"reasoning_options": {"enabled": 1}}})",
       "false"},
  };
  // Each case renders its own Liquid template; a failure shows the configuration text.
  for (const Case& c : cases) EXPECT_EQ(render(c.version, json::parse(c.config)), c.expected) << c.config;
}

// The same keys with the built-in templates.
TEST(RenderLiquid, AdditionalFieldsInTheBuiltInTemplates) {
  const Json documents = {{{"t", 1}}};
  // Vorn 3 reads a caller's reasoning options when the configuration has no reasoning type.
  Json vrn3 = {{"additional_template_fields", {{"reasoning_options", {{"enabled", true}}}}}};
  // The caller's reasoning options alone put the reasoning prose just before the default preamble.
  EXPECT_NE(render(Version::Vrn3, vrn3).find("\n\n" + fx::prose("reasoning") + "\n\n# Default Preamble"), std::string::npos);
  vrn3["reasoning_type"] = "unknown";
  // With any reasoning type, the renderer sets reasoning_options itself, so "unknown" replaces the
  // caller's enabled value and the prose disappears.
  EXPECT_EQ(render(Version::Vrn3, vrn3).find(fx::prose("reasoning")), std::string::npos);
  // Vorn 4 sets its own skip_thinking: the document turn keeps its plan.
  const Json vrn4 = {{"additional_template_fields", {{"skip_thinking", true}, {"grounding", "ENABLED"}}},
                     {"grounding", nullptr},
                     {"documents", documents}};
  const std::string prompt = render(Version::Vrn4, vrn4);
  // The document turn still carries its plan as thinking, even though the caller set skip_thinking
  // to true.
  EXPECT_NE(prompt.find(kDocumentCall), std::string::npos) << prompt;
  // The configuration's null grounding wins over the caller's "ENABLED", so the grounding sentence
  // is absent.
  EXPECT_EQ(prompt.find("Note that both your responses and reflections can be grounded."), std::string::npos) << prompt;
}

// --- Errors --------------------------------------------------------------------------------------

std::string json_reader_error(const std::string& text) {
  // Returns the JSON reader's own message, so an expected error repeats the library's wording
  // instead of copying it.
  try {
    json::parse(text);
  } catch (const json::ParseError& e) {
    return e.what();
  }
  // A text that parses returns a marker that no error display can equal, so the case then fails.
  return "(read without error)";
}

TEST(RenderLiquid, Errors) {
  enum Versions { Vrn3Only, Vrn4Only, Both };
  struct Case {
    const char* name;
    Versions versions;
    Json config;
    TavrinError::Kind kind;
    std::string display;
  };
  const Json call_a = tool_call("a", "f", "{}");
  const auto messages = [](Json list) { return Json{{"messages", std::move(list)}}; };
  // Every validation failure is displayed with this prefix before its message.
  const auto validation = [](const std::string& message) { return "Template validation error: " + message; };
  using K = TavrinError::Kind;
  // In the second case, Vorn 3 reports the later message's multipart item rather than the tool
  // calls on the first message, while Vorn 4 reports the tool calls for the same messages. Indices
  // in messages count every message, such as "tool message[1]". A duplicate id can also come from
  // an earlier tool message. An invalid template still yields the conversion error. Displays
  // ending in ": " are prefixes. Integers from 2^63 up are refused even when nested.
  const Case cases[] = {
      {"multipart in a tool message", Vrn3Only,
       messages({message("chatbot", Json::array(), {call_a}), tool_message("a", {text("x"), multipart(Json::array())})}),
       K::TemplateValidation, validation("multipart content type is not supported for vorn 3")},
      {"multipart found before an earlier message's conversion error", Vrn3Only,
       messages({message("user", {text("u")}, {call_a}), message("user", {multipart({document(Json::object())})})}),
       K::TemplateValidation, validation("multipart content type is not supported for vorn 3")},
      {"tool calls on a user message", Vrn4Only,
       messages({message("user", {text("u")}, {call_a}), message("user", {multipart({document(Json::object())})})}),
       K::TemplateValidation, validation("tool calls are only supported for chatbot/assistant messages")},
      {"tool message without an id", Both, messages({message("user", {text("u")}), message("tool", {text("r")})}),
       K::TemplateValidation, validation("tool message[1] missing tool_call_id")},
      {"thinking in a tool message", Both, messages({tool_message("a", {thinking("t")})}), K::TemplateValidation,
       validation("thinking content type cannot be used in tool messages")},
      {"text item without text in a tool message", Both, messages({tool_message("a", {{{"type", "text"}}})}),
       K::TemplateValidation, validation("text content type must have text field")},
      {"image item without image in a tool message", Both, messages({tool_message("a", {{{"type", "image"}}})}),
       K::TemplateValidation, validation("image content type must have image field")},
      {"document item without document in a tool message", Both,
       messages({tool_message("a", {{{"type", "document"}}})}), K::TemplateValidation,
       validation("document content type must have document field")},
      {"unknown item in a tool message", Both, messages({tool_message("a", {{{"type", "unknown"}}})}),
       K::TemplateValidation, validation("invalid content type")},
      {"multipart item without parts", Vrn4Only, messages({tool_message("a", {{{"type", "multipart"}}})}),
       K::TemplateValidation, validation("multipart content type must have multipart field")},
      {"document nested in multipart", Vrn4Only,
       messages({tool_message("a", {multipart({text("ok"), document(Json::object())})})}), K::TemplateValidation,
       validation("document content cannot be nested in multipart content")},
      {"multipart nested in multipart", Vrn4Only, messages({tool_message("a", {multipart({multipart(Json::array())})})}),
       K::TemplateValidation, validation("multipart content cannot be nested in other multipart content")},
      {"document in a user message", Both, messages({message("user", {document(Json::object())})}),
       K::TemplateValidation, validation("content type object is not supported for non-tool messages")},
      {"multipart in a user message", Vrn4Only, messages({message("user", {multipart(Json::array())})}),
       K::TemplateValidation, validation("content type multipart is not supported for non-tool messages")},
      {"tool call with an empty id", Both, messages({message("chatbot", Json::array(), {tool_call("", "f", "{}")})}),
       K::TemplateValidation, validation("message[0] has tool call with empty id")},
      {"tool call id used twice", Both,
       messages({message("chatbot", Json::array(), {call_a}), message("user", {text("u")}),
                 message("chatbot", Json::array(), {call_a})}),
       K::TemplateValidation, validation("message[2] has duplicate tool call id: a")},
      {"tool call id taken by an earlier tool message", Both,
       messages({tool_message("a", {text("r")}), message("chatbot", Json::array(), {call_a})}), K::TemplateValidation,
       validation("message[1] has duplicate tool call id: a")},
      {"parameters that are not JSON", Both, messages({message("chatbot", Json::array(), {tool_call("a", "f", "oops")})}),
       K::Json, "JSON serialization error: " + json_reader_error("oops")},
      {"conversion fails before the template is parsed", Both,
       {{"template", "{% if %}"}, {"messages", {message("tool", Json::array())}}}, K::TemplateValidation,
       validation("tool message[0] missing tool_call_id")},
      {"Liquid syntax error", Both, {{"template", "a{% if %}b{% endif %}"}}, K::LiquidTemplate,
       "Template parsing error: Liquid syntax error (line 1): "},
      {"Liquid render error", Both, {{"template", "{{ 1 | divided_by: 0 }}"}}, K::LiquidTemplate,
       "Template parsing error: Liquid error (line 1): divided by 0"},
      {"context integer above 2^63 - 1", Both,
       json::parse(R"({"additional_template_fields": {"big": 18446744073709551615}})"), K::LiquidTemplate,
       "Template parsing error: Liquid data error: integer 18446744073709551615 is out of range: integers are signed 64-bit"},
      {"context integer 2^63 deep in a caller's value", Both,
       json::parse(R"({"additional_template_fields": {"deep": [{"n": 9223372036854775808}]}})"), K::LiquidTemplate,
       "Template parsing error: Liquid data error: integer 9223372036854775808 is out of range: integers are signed 64-bit"},
  };
  for (const Case& c : cases) {
    for (Version version : {Version::Vrn3, Version::Vrn4}) {
      // Version-specific cases are skipped for the other version; Both runs on each.
      if ((c.versions == Vrn3Only && version != Version::Vrn3) || (c.versions == Vrn4Only && version != Version::Vrn4)) {
        continue;
      }
      SCOPED_TRACE(std::string(c.name) + ", " + version_name(version));
      try {
        // A render that succeeds is itself the failure, and the whole prompt is printed.
        const std::string prompt = render(version, c.config);
        ADD_FAILURE() << "rendered without error:\n" << prompt;
      } catch (const TavrinError& e) {
        EXPECT_EQ(e.kind(), c.kind);
        // The engine's own wording past its prefix is free; our messages are checked whole.
        if (c.display.ends_with(": ")) {
          EXPECT_TRUE(e.display().starts_with(c.display)) << e.display();
          EXPECT_GT(e.display().size(), c.display.size()) << e.display();
        } else {
          EXPECT_EQ(e.display(), c.display);
        }
      }
    }
  }
}

// Vorn 5 renders only through Jinja: a caller's own Liquid text is refused before anything is
// converted, unless a Jinja template is named or given.
TEST(RenderLiquid, Vrn5RefusesACallersLiquidTemplate) {
  // The exact display expected from the refusal; refused() compares against it whole.
  const std::string refusal =
      "Template validation error: VRN5 does not support liquid templates; use template_jinja or template_id instead";
  // A copy of the built-in Vorn 4 Liquid text, used to show that the refusal compares content and
  // not identity.
  const std::string builtin(builtin_vrn4_liquid_template());
  const auto vrn5 = [](const Json& config) { return render_vrn5(RenderVrn4Options::deserialize(config)); };
  // True only when the exact refusal is thrown. Rendering, or any other library error, gives
  // false.
  const auto refused = [&](const Json& config) {
    try {
      vrn5(config);
    } catch (const TavrinError& e) {
      return e.display() == refusal;
    }
    return false;
  };
  // A tool message without an id fails conversion. Getting the refusal instead of that error shows
  // the refusal comes first.
  const Json bad_message = {message("tool", Json::array())};  // fails conversion
  EXPECT_TRUE(refused({{"template", "{{ x }}"}, {"messages", bad_message}}));
  // One trailing space makes the text differ from the built-in one, and that is enough to be
  // refused.
  EXPECT_TRUE(refused({{"template", builtin + " "}}));
  // The built-in text, even as a copy of its bytes, passes the rule.
  EXPECT_FALSE(refused({{"template", builtin}}));
  // A configuration with no template at all is not refused.
  EXPECT_FALSE(refused(Json::object()));
  // A Jinja template given alongside a Liquid one is what renders, so the Liquid text is not
  // refused.
  EXPECT_EQ(vrn5({{"template", "{{ x }}"}, {"template_jinja", "{{ 'ok' }}"}}), "ok");
}

TEST(RenderLiquid, LargestSignedContextIntegersRender) {
  // These are the bounds of a signed 64-bit integer, 2^63 - 1 and -2^63. The next value above the
  // maximum is refused in the Errors cases.
  const Json config = {{"template", "{{ max }} {{ min }}"},
                       {"additional_template_fields",
                        {{"max", 9223372036854775807ll}, {"min", static_cast<long long>(-9223372036854775807ll - 1)}}}};
  for (Version version : {Version::Vrn3, Version::Vrn4}) {
    // Both bounds print in full in each version, with no rounding through a double.
    EXPECT_EQ(render(version, config), "9223372036854775807 -9223372036854775808") << version_name(version);
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
