/*
 * Tests the conversion of Liquid-shaped template messages into Jinja messages. It checks that tool
 * call texts are parsed into function objects, that content items gain a key named after their
 * type, and that tool results are split into one tool message per id at their message's place.
 * Each case goes from JSON text through get_jinja_vars and compares what a template shows through
 * tojson, so spacing and key order are checked too. Failures must carry their error kind and
 * detail. Later tests check that building messages directly from conversation records matches the
 * route through messages_to_template and get_jinja_vars, and that JinjaValues keeps each name's
 * text past its table bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "errors/tavrin_error.h"
#include "memory/false_restrict_warning.h"
#include "record_builders.h"
#include "templating/escaping.h"
#include "templating/jinja_env.h"
#include "templating/jinja_vars.h"
#include "templating/json_text.h"
#include "templating/template_messages.h"
#include "templating/template_vars.h"
#include "templating/value_builders.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;
using json::Json;

// What a template sees of `value` through tojson.
std::string shown_by_template(const Json& value) {
  // Renders with a real environment, so the comparison covers tojson's own spacing and key order
  // as well as the value.
  return get_jinja_env("chat_template.jinja", "{{ v|tojson }}").chat_template.render(Json{{"v", value}});
}

// Normalizes an expected literal by parsing it, writing it compactly and then adding tojson's
// spacing, so expected texts may be written with any whitespace and still match the rendered form.
std::string spaced(const std::string& json_text) { return add_spaces_to_json_encoding(json::write_compact(json::parse(json_text))); }

// Passes no tools, documents or tokens, so only the message conversion is under test, with
// vrn5_mode as its single switch.
Json jinja_messages(const std::string& template_messages, bool vrn5_mode = false) {
  return get_jinja_vars(json::parse(template_messages), {}, {}, {}, vrn5_mode).messages;
}

// A template message as the Liquid conversion builds it.
std::string message(const std::string& role, const std::string& tool_calls, const std::string& content,
                    const std::string& tool_results = "[]") {
  // Splices raw JSON text, so tool_calls, content and tool_results must already be valid JSON. The
  // default "[]" means no results, which leaves the message in place rather than turning it into
  // tool messages.
  return R"({"role": ")" + role + R"(", "tool_calls": )" + tool_calls + R"(, "content": )" + content +
         R"(, "tool_results": )" + tool_results + "}";
}

// A tool call as the Liquid shape holds it: a JSON string whose text is an object with
// tool_call_id, tool_name and parameters.
const std::string kSearchCall = R"("{\"tool_call_id\":\"1\",\"tool_name\":\"search\",\"parameters\":{\"q\":\"x\"}}")";
// What kSearchCall becomes: tool_call_id gives id, tool_name gives name, parameters gives
// arguments as JSON, and type is always function.
const std::string kSearchFunction = R"({"id": "1", "type": "function", "function": {"name": "search", "arguments": {"q": "x"}}})";

// One table row: label names the row in failure output, in and out are JSON texts, and vrn5_mode
// selects the mode.
struct Case {
  const char* label;
  std::string in;
  std::string out;
  bool vrn5_mode = false;
};

TEST(JinjaMessages, ToolCallsAndContentItems) {
  // Besides the labels, the rows pin these rules: quotes in a tool name gain backslashes except in
  // vrn5 mode; missing call fields give a null id, null arguments and an empty name; items that
  // are not objects or lack a type are kept as they are; a non-text type such as 3 adds the key
  // "", and a text item without data gets "text": null. Roles equal to tool ignoring ASCII case
  // are left alone, but a full-width TOOL, a numeric role and a missing role are not.
  const std::vector<Case> cases = {
      {"a first text of a message with a tool call becomes thinking",
       "[" + message("CHATBOT", "[" + kSearchCall + "]", R"([{"type": "text", "data": "plan"}])") + "]",
       "[" + message("CHATBOT", "[" + kSearchFunction + "]", R"([{"type": "thinking", "data": "plan", "thinking": "plan"}])") + "]"},
      {"without tool calls every kind gains its key",
       "[" + message("USER", "[]", R"([{"type": "text", "data": "a"}, {"type": "thinking", "data": "b"}, {"type": "image", "data": "c"}])") + "]",
       "[" + message("USER", "[]", R"([{"type": "text", "data": "a", "text": "a"}, {"type": "thinking", "data": "b", "thinking": "b"},
                                       {"type": "image", "data": "c", "image": "c"}])") + "]"},
      {"only position 0 becomes thinking",
       "[" + message("CHATBOT", "[" + kSearchCall + "]", R"([{"type": "image", "data": "i"}, {"type": "text", "data": "t"}])") + "," +
           message("CHATBOT", "[" + kSearchCall + "]", R"([{"type": "text", "data": "a"}, {"type": "text", "data": "b"}])") + "]",
       "[" + message("CHATBOT", "[" + kSearchFunction + "]", R"([{"type": "image", "data": "i", "image": "i"}, {"type": "text", "data": "t", "text": "t"}])") + "," +
           message("CHATBOT", "[" + kSearchFunction + "]", R"([{"type": "thinking", "data": "a", "thinking": "a"}, {"type": "text", "data": "b", "text": "b"}])") + "]"},
      {"a quoted tool name is escaped",
       "[" + message("CHATBOT", R"(["{\"tool_call_id\":\"0\",\"tool_name\":\"get \\\"x\\\"\",\"parameters\":[1]}"])", "[]") + "]",
       "[" + message("CHATBOT", R"([{"id": "0", "type": "function", "function": {"name": "get \\\"x\\\"", "arguments": [1]}}])", "[]") + "]"},
      {"vrn5 mode keeps the tool name",
       "[" + message("CHATBOT", R"(["{\"tool_call_id\":\"0\",\"tool_name\":\"get \\\"x\\\"\",\"parameters\":[1]}"])", "[]") + "]",
       "[" + message("CHATBOT", R"([{"id": "0", "type": "function", "function": {"name": "get \"x\"", "arguments": [1]}}])", "[]") + "]",
       true},
      {"missing call fields give null id and arguments and an empty name",
       "[" + message("CHATBOT", R"(["{\"tool_name\":5,\"extra\":1}"])", "[]") + "]",
       "[" + message("CHATBOT", R"([{"id": null, "type": "function", "function": {"name": "", "arguments": null}}])", "[]") + "]"},
      {"elements that are not texts or are empty stay, and still count as tool calls",
       "[" + message("CHATBOT", R"([5, "", null])", R"([{"type": "text", "data": "a"}])") + "]",
       "[" + message("CHATBOT", R"([5, "", null])", R"([{"type": "thinking", "data": "a", "thinking": "a"}])") + "]"},
      {"items that are not objects or have no type stay; other types name their key",
       "[" + message("USER", "[]", R"(["s", {"data": 1}, {"type": 3, "data": "d"}, {"type": "text"}, {"type": "custom", "data": [1]}])") + "]",
       "[" + message("USER", "[]", R"(["s", {"data": 1}, {"type": 3, "data": "d", "": "d"}, {"type": "text", "text": null},
                                       {"type": "custom", "data": [1], "custom": [1]}])") + "]"},
      {"an existing key of the kind takes the data in its place",
       "[" + message("USER", "[]", R"([{"image": "old", "type": "image", "data": "new", "extra": 1}])") + "]",
       "[" + message("USER", "[]", R"([{"image": "new", "type": "image", "data": "new", "extra": 1}])") + "]"},
      {"tool roles, lower-cased, leave their items alone; others gain keys",
       R"([{"role": "Tool", "content": [{"type": "text", "data": "a"}]}, {"role": "TOOL", "content": [{"type": "text", "data": "a"}]},
           {"role": "\uff34\uff2f\uff2f\uff2c", "content": [{"type": "text", "data": "a"}]}, {"role": 5, "content": [{"type": "text", "data": "a"}]},
           {"content": [{"type": "text", "data": "a"}]}])",
       R"([{"role": "Tool", "content": [{"type": "text", "data": "a"}]}, {"role": "TOOL", "content": [{"type": "text", "data": "a"}]},
           {"role": "\uff34\uff2f\uff2f\uff2c", "content": [{"type": "text", "data": "a", "text": "a"}]},
           {"role": 5, "content": [{"type": "text", "data": "a", "text": "a"}]}, {"content": [{"type": "text", "data": "a", "text": "a"}]}])"},
      {"messages that are not objects pass unchanged", R"([5, "x", null, []])", R"([5, "x", null, []])"},
      {"no messages", "[]", "[]"},
  };
  // Each row is compared as rendered text, so a right value with a wrong key order also fails; the
  // label says which row.
  for (const auto& c : cases) {
    EXPECT_EQ(shown_by_template(jinja_messages(c.in, c.vrn5_mode)), spaced(c.out)) << c.label;
  }
}

// Expected shape of a tool message made from results: the id is spliced as a JSON integer, and
// content is a list of documents.
std::string tool_message(const std::string& id, const std::string& documents) {
  return R"({"role": "tool", "tool_call_id": )" + id + R"(, "content": )" + documents + "}";
}

// Wraps a document as the conversion emits it. Each result string is parsed first, so "{\"a\":1}"
// appears as {"a": 1}.
std::string document(const std::string& data) { return R"({"type": "document", "document": {"data": )" + data + "}}"; }

// Results are grouped by id in order of first appearance, with each group's documents in result
// order. For ids 2, 1, 2 this gives a message for id 2 holding three documents, then one for id 1
// holding one. Ids are not merged across separate messages.
TEST(JinjaMessages, ToolResultsBecomeOneToolMessagePerIdAtTheirPlace) {
  // The user messages around the tool message show that the replacement happens in place and that
  // its neighbours keep their order.
  const std::string user = message("USER", "[]", R"([{"type": "text", "data": "q"}])");
  const std::string user_out = message("USER", "[]", R"([{"type": "text", "data": "q", "text": "q"}])");
  const std::vector<Case> cases = {
      {"ids 2, 1, 2: two messages in first-appearance order, documents in result order",
       "[" + user + "," + message("TOOL", "[]", "[]", R"([{"tool_call_id": 2, "documents": ["{\"a\":1}"]},
           {"tool_call_id": 1, "documents": ["\"b\""]}, {"tool_call_id": 2, "documents": ["[3]", "{\"z\":0,\"y\":1}"]}])") + "," + user + "]",
       "[" + user_out + "," + tool_message("2", "[" + document(R"({"a": 1})") + "," + document("[3]") + "," + document(R"({"z": 0, "y": 1})") + "]") +
           "," + tool_message("1", "[" + document(R"("b")") + "]") + "," + user_out + "]"},
      {"empty documents still give a tool message",
       "[" + message("TOOL", "[]", "[]", R"([{"tool_call_id": 0, "documents": []}])") + "]", "[" + tool_message("0", "[]") + "]"},
      {"a tool message without results stays as it is",
       "[" + message("TOOL", "[]", R"([{"type": "text", "data": "x"}])") + "]",
       "[" + message("TOOL", "[]", R"([{"type": "text", "data": "x"}])") + "]"},
      {"equal ids of separate tool messages give separate messages",
       "[" + message("TOOL", "[]", "[]", R"([{"tool_call_id": 4, "documents": ["1"]}])") + "," + user + "," +
           message("TOOL", "[]", "[]", R"([{"tool_call_id": 4, "documents": ["2"]}])") + "]",
       "[" + tool_message("4", "[" + document("1") + "]") + "," + user_out + "," + tool_message("4", "[" + document("2") + "]") + "]"},
      {"a call and its answer carry the index as a text and as an integer",
       "[" + message("CHATBOT", "[" + kSearchCall + "]", "[]") + "," +
           message("TOOL", "[]", "[]", R"([{"tool_call_id": 1, "documents": ["{}"]}])") + "]",
       "[" + message("CHATBOT", "[" + kSearchFunction + "]", "[]") + "," + tool_message("1", "[" + document("{}") + "]") + "]"},
      {"negative and largest signed ids are accepted",
       "[" + message("TOOL", "[]", "[]", R"([{"tool_call_id": -3, "documents": []}, {"tool_call_id": 9223372036854775807, "documents": []}])") + "]",
       "[" + tool_message("-3", "[]") + "," + tool_message("9223372036854775807", "[]") + "]"},
      {"results of any role replace their message",
       "[" + message("CHATBOT", "[]", "[]", R"([{"tool_call_id": 1, "documents": []}])") + "]", "[" + tool_message("1", "[]") + "]"},
  };
  // Only the default mode is run here; none of these rows differ by mode.
  for (const auto& c : cases) {
    EXPECT_EQ(shown_by_template(jinja_messages(c.in)), spaced(c.out)) << c.label;
  }
}

// Takes the parser's own message, so parse-failure rows need not hard-code the parser's wording.
// "parsed" is returned when the text is valid, and no expected detail uses that text.
std::string parse_error_of(const std::string& text) {
  try {
    json::parse(text);
  } catch (const json::ParseError& e) {
    return e.what();
  }
  return "parsed";
}

TEST(JinjaMessages, FailuresCarryTheirKindAndMessage) {
  // Wraps the given results in a single TOOL message with no content.
  const auto tool = [](const std::string& results) { return "[" + message("TOOL", "[]", "[]", results) + "]"; };
  const std::string invalid_id = "Invalid tool call id in results during jinja conversion";
  const std::string invalid_documents = "Invalid tool result documents during jinja conversion";
  const std::string invalid_document = "Invalid tool document format during jinja conversion";
  struct ErrorCase {
    const char* label;
    std::string in;
    TavrinError::Kind kind;
    std::string detail;
  };
  // The rows show the order of checks. The id is checked before the documents, and the documents
  // list before its elements. Elements are then checked one at a time: in ["1", {"a": 1}, "{bad"]
  // the object fails as not a text before "{bad" is parsed, while in ["1", "{bad", 5] the parse
  // error comes first. Ids above the signed 64-bit maximum are rejected, and the first failing
  // message decides the error.
  const std::vector<ErrorCase> cases = {
      {"tool call text not JSON", "[" + message("CHATBOT", R"(["{nope"])", "[]") + "]", TavrinError::Kind::Json,
       parse_error_of("{nope")},
      {"tool call text not an object", "[" + message("CHATBOT", R"(["[1]"])", "[]") + "]", TavrinError::Kind::Json,
       "invalid type: sequence, expected a map"},
      {"id 1.5", tool(R"([{"tool_call_id": 1.5, "documents": []}])"), TavrinError::Kind::TemplateValidation, invalid_id},
      {"id as text", tool(R"([{"tool_call_id": "1", "documents": []}])"), TavrinError::Kind::TemplateValidation, invalid_id},
      {"id missing", tool(R"([{"documents": []}])"), TavrinError::Kind::TemplateValidation, invalid_id},
      {"id above the signed range", tool(R"([{"tool_call_id": 9223372036854775808, "documents": []}])"),
       TavrinError::Kind::TemplateValidation, invalid_id},
      {"result not an object", tool(R"([7])"), TavrinError::Kind::TemplateValidation, invalid_id},
      {"id checked before documents", tool(R"([{"tool_call_id": null}])"), TavrinError::Kind::TemplateValidation,
       invalid_id},
      {"documents missing", tool(R"([{"tool_call_id": 1}])"), TavrinError::Kind::TemplateValidation, invalid_documents},
      {"documents not a list", tool(R"([{"tool_call_id": 1, "documents": "[]"}])"),
       TavrinError::Kind::TemplateValidation, invalid_documents},
      {"document not a text", tool(R"([{"tool_call_id": 1, "documents": ["1", {"a": 1}, "{bad"]}])"),
       TavrinError::Kind::TemplateValidation, invalid_document},
      {"document not JSON", tool(R"([{"tool_call_id": 1, "documents": ["1", "{bad", 5]}])"), TavrinError::Kind::Json,
       parse_error_of("{bad")},
      {"a later result fails after earlier ones were fine", tool(R"([{"tool_call_id": 1, "documents": ["1"]}, {"tool_call_id": 1}])"),
       TavrinError::Kind::TemplateValidation, invalid_documents},
      {"the first failing message wins",
       "[" + message("CHATBOT", R"(["{nope"])", "[]") + "," + message("TOOL", "[]", "[]", R"([{"tool_call_id": "x"}])") + "]",
       TavrinError::Kind::Json, parse_error_of("{nope")},
  };
  // A call that returns normally counts as a failure. An exception of another type is not caught
  // and fails the test.
  for (const auto& c : cases) {
    try {
      jinja_messages(c.in);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const TavrinError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.label;
      EXPECT_EQ(e.detail(), c.detail) << c.label;
    }
  }
}

// Tools and documents are converted even when there are no messages. A tool name's quotes and a
// description's newline both come out as backslash sequences, in both modes. Property order b, a
// is kept, and empty parameters stay {}. Special tokens are replaced in document keys and values,
// so "<T>" becomes "[T]".
TEST(JinjaVars, ToolsAndDocumentsAreConvertedWithOrWithoutMessages) {
  const std::vector<Tool> tools = {
      {"get \"x\"", "line1\nline2", Json::parse(R"({"type": "object", "properties": {"b": {}, "a": {}}})")},
      {"plain", "", Json::object()}};
  const std::vector<Json> documents = {Json::parse(R"({"<T>title": "a <T> b", "n": 3})")};
  const SpecialTokenMap tokens = {{"<T>", "[T]"}};
  const std::string tools_shown =
      spaced(R"([{"type": "function", "function": {"name": "get \\\"x\\\"", "description": "line1\\nline2",
                   "parameters": {"type": "object", "properties": {"b": {}, "a": {}}}}},
                 {"type": "function", "function": {"name": "plain", "description": "", "parameters": {}}}])");
  // Both modes must give the same tools text, unlike tool names inside messages, where vrn5 mode
  // keeps the quotes.
  for (const bool vrn5_mode : {false, true}) {
    const JinjaVars vars = get_jinja_vars(Json::array(), tools, documents, tokens, vrn5_mode);
    EXPECT_EQ(shown_by_template(vars.messages), "[]");
    EXPECT_EQ(shown_by_template(vars.tools), tools_shown) << vrn5_mode;
    EXPECT_EQ(shown_by_template(vars.documents), spaced(R"([{"[T]title": "a [T] b", "n": 3}])"));
  }
}


// --- A render's Jinja messages -----------------------------------------------------------------------

// A conversion's outcome: its result, or its error as a text. The compact text tells integers from
// floats, the value NaN and binary data from null.
std::pair<std::string, Json> outcome(const std::function<Json()>& convert) {
  // With an error, the result is the kind as an integer plus the detail, with null as the value.
  // Two failures therefore compare equal only if both kind and detail match.
  try {
    Json result = convert();
    // Elements of a braced list are evaluated left to right, so the text is written before result
    // is moved into the pair.
    return {json::write_compact(result), std::move(result)};
  } catch (const TavrinError& e) {
    return {"error " + std::to_string(static_cast<int>(e.kind())) + ": " + e.detail(), nullptr};
  }
}

// A render builds its Jinja messages from the template message records; they must be what
// get_jinja_vars makes of the Liquid shape, texts written and read back, failures included.
void expect_as_from_liquid_shape(const std::vector<Message>& messages, const SpecialTokenMap& tokens,
                                 const std::string& label) {
  for (const bool vrn5_mode : {false, true}) {
    const auto expected = outcome([&] {
      // Reference route: the records are turned into the Liquid shape, escaping with the same
      // tokens, and then converted by get_jinja_vars.
      return get_jinja_vars(messages_to_template(messages, true, tokens), {}, {}, tokens, vrn5_mode).messages;
    });
    const auto built = outcome([&] {
      // Direct route: the records are converted once with a TokenEscaper over the same tokens, and
      // the Jinja messages are built from that conversation.
      TemplateConversation converted = convert_messages(messages, true, TokenEscaper(tokens));
      return templating::jinja_messages(converted, vrn5_mode);
    });
    // Compares both text and value, so either route failing where the other succeeds is reported,
    // with the mode in the label.
    EXPECT_EQ(built, expected) << label << (vrn5_mode ? " (vrn5 mode)" : "");
  }
}

// A copy of a converted conversation views its own items: it builds the same messages after the
// original is gone.
TEST(JinjaMessages, ACopiedConversationBuildsTheSameMessages) {
  using test::text, test::turn, test::tool;
  // The first text is longer than a short-string buffer, so it is held in separate storage that
  // goes away when the original is reset below. Two calls are answered out of order and one id
  // twice, so the copy carries grouped results.
  const std::vector<Message> messages = {
      turn(Role::User, {text("question, long enough to leave the short-string buffer")}),
      turn(Role::Chatbot, {text("plan")}, {ToolCall{"a", "f", R"({"q": 1})"}, ToolCall{"b", "g", "{}"}}),
      tool("a", {text("1")}), tool("b", {text("2")}), tool("a", {text("3")})};
  const SpecialTokenMap tokens;
  TemplateConversation original = convert_messages(messages, true, TokenEscaper(tokens));
  std::optional<TemplateConversation> copy(original);
  // Computed from the original while it is still alive, as the reference the copy must reproduce.
  const Json expected = templating::jinja_messages(original, false);
  // Replaces the original, so anything the copy still read from it would no longer hold the
  // original's items.
  original = TemplateConversation();
  EXPECT_EQ(templating::jinja_messages(*copy, false), expected);
}

// Wraps inner in levels arrays: nested(2, 1) gives [[1]], a depth of levels plus inner's own
// depth.
Json nested(int levels, Json inner) {
  for (int i = 0; i < levels; ++i) inner = Json::array({std::move(inner)});
  return inner;
}

TEST(JinjaMessages, ARenderBuildsWhatTheConversionOfTheLiquidShapeGives) {
  using test::multipart, test::text, test::image, test::turn, test::tool;
  // A chatbot turn with the text plan and one call with id c, so each answer below replies to it.
  const auto call = [](std::string name, std::string parameters) {
    return turn(Role::Chatbot, {text("plan")}, {ToolCall{"c", std::move(name), std::move(parameters)}});
  };
  // A tool answer to call c whose single item is a document holding the given JSON.
  const auto answer = [](Json document) {
    Content item = test::bare(ContentType::Document);
    item.document = std::move(document);
    return tool("c", {item});
  };
  // emplace_back on the object storage appends without looking up the key, so k appears twice:
  // k:1, j:2, k:3.
  Json repeated = Json::object();
  repeated.get_ref<Json::object_t&>().emplace_back("k", 1);
  repeated.get_ref<Json::object_t&>().emplace_back("j", 2);
  repeated.get_ref<Json::object_t&>().emplace_back("k", 3);
  Json many_keys = Json::object();
  // Forty entries with thirty-nine names: i = 39 gives k0 again, so one key repeats in a larger
  // object.
  for (int i = 0; i < 40; ++i) many_keys.get_ref<Json::object_t&>().emplace_back("k" + std::to_string(i % 39), i);
  // nested(kMaxNesting - 1, []) is kMaxNesting arrays deep. Inside the call text this is one level
  // past the limit, while the kMaxNesting - 2 row below still reads back.
  const std::string params_too_deep = json::write_compact(nested(json::kMaxNesting - 1, Json::array()));
  struct Edge {
    const char* label;
    std::vector<Message> messages;
  };
  // The rows cover invalid UTF-8 and encoded surrogates, NaN and infinity, binary data, non-UTF-8
  // keys, depth limits, integer widths and duplicate keys. Both routes must agree whether they
  // succeed or fail.
  const std::vector<Edge> edges = {
      {"names escaped, unicode kept", {call("se\"arch \xC3\xA9\xF0\x9D\x84\x9E", R"({"q": "\u00e9", "n": -1, "f": 1.50})")}},
      {"a name that is not UTF-8", {call("bad \xC3(", "{}")}},
      {"a surrogate encoded in a name", {call("\xED\xA0\x80", "{}")}},
      {"a name not UTF-8 past its first words", {call("search the web \xC3(", "{}")}},
      {"document texts long and short, valid and not",
       {call("a", "{}"), answer({{"ok", "eight by\xC3\xA9 then more text \xF0\x9D\x84\x9E"},
                                 {"bad", "0123456789abcdef\xff"}, {"cut", "01234567\xE2\x82"}})}},
      {"parameters at the deepest level read back", {call("a", json::write_compact(nested(json::kMaxNesting - 2, Json::array())))}},
      {"parameters a level too deep inside the call text", {call("a", params_too_deep)}},
      {"scalar parameters", {call("a", "7")}},
      {"a document with a repeated key", {call("a", "{}"), answer(repeated)}},
      {"a large document with a repeated key", {call("a", "{}"), answer(many_keys)}},
      {"numbers that are written as null", {call("a", "{}"), answer({{"nan", std::nan("")}, {"inf", -HUGE_VAL}, {"x", 0.1}})}},
      {"binary data", {call("a", "{}"), answer({{"b", Json::binary({1, 2})}})}},
      {"a key that is not UTF-8", {call("a", "{}"), answer({{"\xff", 1}})}},
      {"a document at the deepest level", {call("a", "{}"), answer({{"d", nested(json::kMaxNesting - 2, 1)}})}},
      {"a document too deep", {call("a", "{}"), answer({{"d", nested(json::kMaxNesting, 1)}})}},
      {"integers of both signs and floats",
       {call("a", "{}"), answer({{"u", 18446744073709551615ULL}, {"i", std::int64_t{-5}}, {"p", std::int64_t{5}}, {"f", 2.0}})}},
      {"tool texts, images and multipart",
       {call("a", "{}"), tool("c", {text("t <T>"), image("<img>"), multipart({text("m"), image("i")}), text("\xfe")})}},
      {"a run of answers to two calls",
       {turn(Role::Chatbot, {image("i"), text("t")}, {ToolCall{"x", "a", "[]"}, ToolCall{"y", "b", "{}"}}),
        tool("y", {text("1")}), tool("x", {text("2")}), tool("y", {text("3")}), turn(Role::User, {text("u")})}},
      {"a failure of the records first", {call("bad \xC3(", "{}"), turn(Role::User, {test::bare(ContentType::Document)})}},
  };
  // "k" is a plain letter, so with these tokens escaping also touches ordinary keys such as k in
  // documents and parameters.
  const SpecialTokenMap tokens = {{"<T>", "[T]"}, {"k", "K"}};
  for (const auto& edge : edges) {
    // Each edge is checked without tokens and then with them.
    expect_as_from_liquid_shape(edge.messages, {}, edge.label);
    expect_as_from_liquid_shape(edge.messages, tokens, std::string(edge.label) + " with tokens");
  }

  // A fixed seed makes a failing round reproducible. pick(n) gives a value in [0, n) by modulo.
  std::mt19937 rng(7);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The texts include a token, quotes with a newline, an empty text and the invalid byte 0xff.
  const std::vector<std::string> texts = {"a", "<T> b", "\xC3\xA9\"q\"\n", "", "\xff"};
  for (int round = 0; round < 200; ++round) {
    std::vector<Message> messages;
    // Each round has 0 to 7 messages. Call ids are "call<round>-<n>", while answers use id0 to id3
    // or c, so no answer here replies to an existing call.
    for (int n = pick(8); n > 0; --n) {
      const std::string id = "id" + std::to_string(pick(4));
      switch (pick(4)) {
        case 0:
          messages.push_back(turn(pick(2) ? Role::User : Role::System, {text(texts[pick(5)])}));
          break;
        case 1:
          messages.push_back(turn(Role::Chatbot, {test::thinking(texts[pick(5)]), text(texts[pick(5)])}));
          break;
        case 2:
          messages.push_back(turn(Role::Chatbot, {text(texts[pick(5)])},
                                  {ToolCall{"call" + std::to_string(round) + "-" + std::to_string(n), texts[pick(5)],
                                            pick(2) ? R"({"q": "<T>", "k": [1, 2.5]})" : "[]"}}));
          break;
        default:
          // The default case covers pick value 3: either a text tool message or a document answer
          // whose key "<T>" is touched by the tokens.
          messages.push_back(pick(2) ? tool(id, {text(texts[pick(5)])}) : answer({{"k", texts[pick(5)]}, {"<T>", pick(9)}}));
      }
    }
    // Each round picks either the token map or no tokens.
    expect_as_from_liquid_shape(messages, pick(2) ? tokens : SpecialTokenMap{}, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating

namespace orvane_tavrin::templating {
namespace {

// Names are kept once per render in a table of bounded size: past its bound, and for names that
// share their length and end bytes, each must still give its own text.
TAVRIN_FALSE_RESTRICT_WARNING_OFF
TEST(JinjaValues, EveryNameKeepsItsOwnTextPastTheTableBound) {
  // Names are "k", then zero to two dashes, then the index, then "z". For example, i = 1 gives
  // "k-1z" and i = 3 gives "k3z". Many names share a length and all share their last byte.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("k" + std::string(static_cast<std::size_t>(i % 3), '-') + std::to_string(i) + "z");
  // Adds the empty name as the forty-first entry.
  names.push_back("");
  // Writes the context value directly: an array holding an object that maps each name to its
  // index, and an array holding every name twice.
  const jinja::ContextBuilder build = [&](jinja::ContextValues& values) {
    JinjaValues out(values);
    // Sizes are given before filling: one entry per name, and two items per name.
    auto dict = out.entries(names.size());
    auto again = out.items(2 * names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      out.add(dict, names[i], out.integer(i));
      out.push(again, out.name(names[i]));
      out.push(again, out.name(std::string(names[i])));  // the same name at another address
    }
    // The top-level value is a two-item array, so the template reaches the object as messages[0]
    // and the names as messages[1].
    auto both = out.items(2);
    out.push(both, out.object(dict));
    out.push(both, out.array(again));
    return out.array(both);
  };
  // Builds the expected text: tojson writes the object with ", " and ": " separators, and
  // join(',') lists each name twice in order.
  std::string keys, doubled;
  for (std::size_t i = 0; i < names.size(); ++i) {
    keys += (i ? ", \"" : "{\"") + names[i] + "\": " + std::to_string(i);
    doubled += (i ? "," : "") + names[i] + "," + names[i];
  }
  const JinjaEnv env = get_jinja_env("chat_template.jinja", "{{ messages[0]|tojson }} {{ messages[1]|join(',') }}");
  // The context holds messages as null; the builder given for that key supplies its value during
  // the render.
  EXPECT_EQ(env.chat_template.render(Json{{"messages", nullptr}}, "messages", build), keys + "} " + doubled);
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

}  // namespace
}  // namespace orvane_tavrin::templating
