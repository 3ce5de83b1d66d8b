// What the configuration reader makes of valid input: defaults, absence, order, views, enumeration
// texts, repeated keys in built values and the nesting bound.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "templating/options.h"
#include "templating/read_error.h"
#include "templating/record_readers.h"

namespace orvane_tavrin::templating {
namespace {

using json::Json;

// Parses `text` into the caller's `keep` and reads the options from it. The result's texts point
// into keep's strings, so the next call through the same `keep` replaces the bytes they view. Each
// test therefore finishes with one result before reading another into the same `keep`.
RenderVrn3Options vrn3(const std::string& text, Json& keep) {
  keep = json::parse(text);
  return RenderVrn3Options::deserialize(keep);
}

// Same as vrn3 for the vorn 4 options, with the same rule that `keep` must hold its value while
// the result is in use.
RenderVrn4Options vrn4(const std::string& text, Json& keep) {
  keep = json::parse(text);
  return RenderVrn4Options::deserialize(keep);
}

// Runs `read` and returns the display text of a ReadError it throws. If the read succeeds, it
// returns a marker that no expected fault message equals, so the EXPECT_EQ fails and shows that
// nothing was thrown. Exceptions of any other type pass through.
std::string fault_display(const auto& read) {
  try {
    read();
  } catch (const ReadError& error) {
    return error.display();
  }
  return "(read without fault)";
}

// Appends an entry to an object as stored, the way a value built from a mapping may repeat a key.
void append_entry(Json& object, const std::string& key, Json value) {
  // Appending straight to the stored entry sequence skips the key lookup that assignment by key
  // does, so the same key can be stored twice.
  object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

// Every field left out takes its default. The Liquid template is the built-in one for each
// version, CitationQuality defaults to On and Grounding to Enabled, while safety_mode and
// reasoning_type stay absent.
TEST(ReadValues, EmptyObjectGivesTheDefaults) {
  Json keep;
  const auto v3 = vrn3("{}", keep);
  EXPECT_TRUE(v3.messages.empty());
  EXPECT_EQ(v3.template_, builtin_vrn3_liquid_template());
  EXPECT_EQ(v3.template_jinja, "");
  EXPECT_EQ(v3.citation_quality, CitationQuality::On);
  EXPECT_EQ(v3.safety_mode, std::nullopt);
  EXPECT_EQ(v3.additional_template_fields, Json::object());
  // All checks on v3 are done before this call replaces the strings in `keep`.
  const auto v4 = vrn4("{}", keep);
  EXPECT_EQ(v4.template_, builtin_vrn4_liquid_template());
  EXPECT_EQ(v4.grounding, Grounding::Enabled);
  EXPECT_EQ(v4.reasoning_type, std::nullopt);
}

TEST(ReadValues, NullIsAbsentWhileAMissingKeyIsTheDefault) {
  Json keep;
  EXPECT_EQ(vrn3(R"({"citation_quality": null})", keep).citation_quality, std::nullopt);
  EXPECT_EQ(vrn3(R"({"citation_quality": "OFF"})", keep).citation_quality, CitationQuality::Off);
  EXPECT_EQ(vrn3(R"({"safety_mode": "none"})", keep).safety_mode, SafetyMode::None);  // a value, not absence
  EXPECT_EQ(vrn4(R"({"grounding": null})", keep).grounding, std::nullopt);
  EXPECT_EQ(vrn4(R"({"grounding": "Disabled"})", keep).grounding, Grounding::Disabled);
  // json_schema is read as a string and kept as written. The escaped quotes in the configuration
  // become the plain text {"a": 1}, which is not parsed.
  const auto texts = vrn4(R"({"template_id": null, "dev_instruction": "d", "json_schema": "{\"a\": 1}"})", keep);
  EXPECT_EQ(texts.template_id, std::nullopt);
  EXPECT_EQ(texts.dev_instruction, "d");
  EXPECT_EQ(texts.json_schema, R"({"a": 1})");
  // The array form takes null for absence too; positions left out keep the defaults.
  const auto array = vrn3(R"([[], null, "t", "", false, null, [], [], null, null])", keep);
  // Position 1 of the array, null, leaves citation_quality absent rather than On. Position 2 sets
  // the Liquid template.
  EXPECT_EQ(array.citation_quality, std::nullopt);
  EXPECT_EQ(array.template_, "t");
}

// Reading lends: a temporary value would leave the texts dangling, so it is refused at compile time.
template <class Value>
constexpr bool reads_from = requires(Value value) {
  // Forwarding keeps the value category. With Value = Json the argument is an rvalue, and the
  // constraint holds only if both calls compile for it.
  RenderVrn4Options::deserialize(std::forward<Value>(value));
  reading::read_from_json<Message>(std::forward<Value>(value));
};
// A const lvalue must be accepted by both readers. A plain Json must be rejected by at least one
// of them.
static_assert(reads_from<const Json&> && !reads_from<Json>);
// is_constructible also counts explicit constructors, so no constructor of Text takes a
// string_view.
static_assert(!std::is_constructible_v<Text, std::string_view>, "lending is said with Text::borrowed");

// Comparing data() pointers rather than contents shows that the read texts are the very bytes
// stored in `keep`, not copies.
TEST(ReadValues, TemplateAndRecordTextsAreViewsIntoTheValue) {
  Json keep;
  const auto options = vrn3(R"({"template": "{{ x }}", "template_jinja": "{{ y }}",
      "messages": [{"role": "tool", "tool_call_id": "call-1", "content": [{"type": "text", "text": "a long result text"}]}]})",
                            keep);
  EXPECT_EQ(options.template_.data(), keep["template"].get_ref<const std::string&>().data());
  EXPECT_EQ(options.template_jinja.data(), keep["template_jinja"].get_ref<const std::string&>().data());
  EXPECT_EQ(options.template_, "{{ x }}");
  const Json& message = keep["messages"][0];
  const RenderVrn3Options copy = options;  // copies lend the same bytes
  EXPECT_EQ(copy.messages[0].content[0].text->view().data(),
            message["content"][0]["text"].get_ref<const std::string&>().data());
  EXPECT_EQ(copy.messages[0].tool_call_id->view().data(), message["tool_call_id"].get_ref<const std::string&>().data());
  // This reassigns `keep`. options and copy are not read after this point, since their views
  // pointed into the replaced strings.
  const auto empty = vrn4(R"({"template": "", "template_jinja": ""})", keep);
  EXPECT_EQ(empty.template_, "");  // an empty Liquid template, not the built-in one
  EXPECT_EQ(empty.template_jinja, "");
}

TEST(RecordText, TextsBuiltFromStringsOwnTheirBytes) {
  Text text = std::string(40, 'x');  // the temporary dies here; the sanitizer build sees any view of it
  Content item;
  item.text = std::string("an owned text longer than the small-string buffer");
  // The text is longer than the small-string buffer, so its bytes are not inside the string object
  // itself. Reading it through `moved` checks that the owned bytes travel with the record.
  const Content moved = std::move(item);
  EXPECT_EQ(text, std::string(40, 'x'));
  EXPECT_EQ(*moved.text, "an owned text longer than the small-string buffer");
  // A default string_view has a null data pointer and size 0. Borrowing it still reads as an empty
  // text.
  EXPECT_EQ(Text::borrowed(std::string_view()).view(), "");
}

TEST(ReadValues, OrderOfMapsDocumentsAndSchemasIsKept) {
  Json keep;
  const auto options = vrn3(R"({
      "escaped_special_tokens": {"b": "B", "a": "A"},
      "additional_template_fields": {"z": 1, "a": {"y": 2, "b": 3}},
      "documents": [{"z": 1, "a": 2}, {"k": [3, {"q": 0, "c": 1}]}],
      "available_tools": [{"name": "f", "description": "d",
                           "parameters": {"type": "object", "properties": {"z": {}, "a": {}}, "required": []}}]
  })",
                            keep);
  // SpecialTokenMap orders by key. The input gives b before a, yet the first entry is a.
  EXPECT_EQ(options.escaped_special_tokens, (SpecialTokenMap{{"a", "A"}, {"b", "B"}}));
  EXPECT_EQ(options.escaped_special_tokens.begin()->first, "a");
  // additional_template_fields keeps input order at every depth: z before a, and inside a, y
  // before b.
  EXPECT_EQ(json::write_compact(options.additional_template_fields), R"({"z":1,"a":{"y":2,"b":3}})");
  ASSERT_EQ(options.documents.size(), 2u);
  EXPECT_EQ(json::write_compact(options.documents[0]), R"({"z":1,"a":2})");
  EXPECT_EQ(json::write_compact(options.documents[1]), R"({"k":[3,{"q":0,"c":1}]})");
  ASSERT_EQ(options.available_tools.size(), 1u);
  // Tool parameters keep their order too, down to the keys inside properties.
  EXPECT_EQ(json::write_compact(options.available_tools[0].parameters),
            R"({"type":"object","properties":{"z":{},"a":{}},"required":[]})");
}

TEST(ReadValues, MessagesWithOnlySomeKeysOrPositions) {
  Json keep;
  const auto options = vrn3(R"({"messages": [
      {"role": "user"},
      {"role": "tool", "tool_call_id": null},
      ["user", [], [], null],
      {"role": "user", "content": [{"type": "text"}]},
      {"role": "chatbot", "content": [{"type": "text", "text": null}], "tool_calls": [["c1", "f", "{\"a\":1}"]],
       "tool_call_id": "t"}
  ]})",
                            keep);
  // The expected messages start from default Messages. This shows that a null tool_call_id, an
  // array form with empty lists, a content item with only a type, and a null text all read the
  // same as leaving the value out.
  std::vector<Message> expected(5);
  expected[0].role = Role::User;
  expected[1].role = Role::Tool;
  expected[2].role = Role::User;
  expected[3].role = Role::User;
  expected[3].content.resize(1);
  expected[3].content[0].type = ContentType::Text;
  expected[4].role = Role::Chatbot;
  expected[4].content = expected[3].content;
  // The array form of a tool call is [id, name, parameters]. The parameters stay unparsed text.
  expected[4].tool_calls = {{"c1", "f", R"({"a":1})"}};
  expected[4].tool_call_id = "t";
  EXPECT_EQ(options.messages, expected);
}

TEST(ReadValues, ArrayFormsReadLikeTheirObjects) {
  Json keep;
  const auto from_objects = vrn3(R"({"messages": [
      {"role": "chatbot", "content": [{"type": "text", "text": "hi"},
                                      {"type": "image", "image": {"template_placeholder": "<img>"}},
                                      {"type": "multipart", "multipart": [{"type": "document", "document": {"b": 1, "a": 2}}]}],
       "tool_calls": [{"id": "c1", "name": "f", "parameters": "{}"}], "tool_call_id": "t",
       "citations": [{"start_index": 6, "end_index": 11, "text": "world", "extra": 1,
                      "sources": [{"tool_call_index": 0, "tool_result_indices": [1, 2]}], "is_thinking": true}]}],
      "available_tools": [{"name": "f", "description": "d", "parameters": {"type": "object"}}]})",
                                 keep);
  // The array form is read into its own value because from_objects still views the strings in
  // `keep`. Reading into `keep` again would replace them.
  Json keep_arrays;
  const auto from_arrays = vrn3(R"([[
      ["chatbot", [["text", "hi", null, null, null, null],
                   ["image", null, null, ["<img>"], null, null],
                   ["multipart", null, null, null, null, [["document", null, null, null, {"b": 1, "a": 2}, null]]]],
       [["c1", "f", "{}"]], "t", [[6, 11, "world", [[0, [1, 2]]], true]]]],
      null, "t", "", false, null, [], [["f", "d", {"type": "object"}]]])",
                                keep_arrays);
  ASSERT_EQ(from_objects.messages.size(), 1u);
  // By this test's inputs, a content item array is [type, text, ?, image, document, multipart], a
  // message is [role, content, tool_calls, tool_call_id, citations], and the configuration holds
  // messages at 0 and tools at 7.
  EXPECT_EQ(from_objects.messages, from_arrays.messages);
  EXPECT_EQ(from_objects.available_tools, from_arrays.available_tools);
  const Message& message = from_objects.messages[0];
  // The citation array form is [start, end, text, sources, is_thinking], with each source
  // [tool_call_index, indices]. Equality with the object form shows that the unknown "extra" key
  // was passed over.
  EXPECT_EQ(message.citations, (RecordList<Citation>{{6, 11, "world", {CitationSource{0, {1, 2}}}, true}}));
  ASSERT_EQ(message.content.size(), 3u);
  EXPECT_EQ(message.content[1].image, Image{"<img>"});
  ASSERT_TRUE(message.content[2].multipart.has_value());
  EXPECT_EQ(json::write_compact(*(*message.content[2].multipart)[0].document), R"({"b":1,"a":2})");
  // A one-element configuration array holds only the messages.
  const auto only_messages = vrn4(R"([[{"role": "user"}, ["system", [], [], null, []]]])", keep);
  ASSERT_EQ(only_messages.messages.size(), 2u);
  EXPECT_EQ(only_messages.messages[0].role, Role::User);
  Message system;
  system.role = Role::System;
  // Empty lists at every position read as the defaults of a plain Message.
  EXPECT_EQ(only_messages.messages[1], system);
  EXPECT_EQ(only_messages.template_, builtin_vrn4_liquid_template());
  EXPECT_EQ(only_messages.grounding, Grounding::Enabled);
}

// Enumeration texts: ASCII letters lower-cased, nothing trimmed, the lowered text in the message.
TEST(ReadValues, EnumerationTexts) {
  const std::string role_error = "invalid Role '{}', expected one of: unknown, system, user, chatbot, tool";
  // Substitutes the shown text into the message at its {} placeholder and prefixes the field path.
  const auto role_fault = [&](const std::string& shown) {
    std::string text = role_error;
    return "messages[0].role: " + text.replace(text.find("{}"), 2, shown);
  };
  // Each input maps either to the accepted lowercase name or to the full fault display. Spaces are
  // not trimmed, empty text fails, and non-ASCII bytes are kept as they are while the ASCII
  // letters around them are lowered.
  const std::pair<std::string, std::string> roles[] = {
      {"chatbot", "chatbot"},
      {"CHATBOT", "chatbot"},
      {"ChatBot", "chatbot"},
      {"unknown", "unknown"},
      {"UnKnOwN", "unknown"},
      {"Admin", role_fault("admin")},
      {" user", role_fault(" user")},
      {"user ", role_fault("user ")},
      {"", role_fault("")},
      {"assistant", role_fault("assistant")},
      {"\xC3\x9CSER", role_fault("\xC3\x9C" "ser")},  // a non-ASCII capital stays a capital
      {"T\xC3\x96OL", role_fault("t\xC3\x96ol")},
  };
  for (const auto& [text, expected] : roles) {
    // The value is built directly rather than parsed, so no `keep` is needed and each case gets a
    // fresh one.
    Json value = {{"messages", Json::array({{{"role", text}}})}};
    std::string got;
    try {
      // Both outcomes become one string, so a single expectation covers accepted and rejected
      // inputs alike.
      got = enum_text(RenderVrn3Options::deserialize(value).messages.at(0).role);
    } catch (const ReadError& error) {
      got = error.display();
    }
    EXPECT_EQ(got, expected) << text;
  }

  // Every enumeration accepts "unknown" as code 0, lowers capitals and names itself in its message.
  Json keep;
  // Mixed case is lowered before matching, so "MultiPart" reads as ContentType::Multipart.
  EXPECT_EQ(vrn3(R"({"messages": [{"role": "user", "content": [{"type": "MultiPart", "multipart": []}]}]})", keep)
                .messages[0]
                .content[0]
                .type,
            ContentType::Multipart);
  EXPECT_EQ(vrn3(R"({"messages": [{"role": "user", "content": [{"type": "UNKNOWN"}]}]})", keep).messages[0].content[0].type,
            ContentType::Unknown);
  const auto v3 = vrn3(R"({"safety_mode": "CONTEXTUAL", "citation_quality": "ON", "reasoning_type": "Enabled"})", keep);
  EXPECT_EQ(v3.safety_mode, SafetyMode::Contextual);
  EXPECT_EQ(v3.citation_quality, CitationQuality::On);
  EXPECT_EQ(v3.reasoning_type, ReasoningType::Enabled);
  const auto unknowns =
      vrn3(R"({"safety_mode": "unknown", "citation_quality": "Unknown", "reasoning_type": "UNKNOWN"})", keep);
  EXPECT_EQ(unknowns.safety_mode, SafetyMode::Unknown);
  EXPECT_EQ(unknowns.citation_quality, CitationQuality::Unknown);
  EXPECT_EQ(unknowns.reasoning_type, ReasoningType::Unknown);
  EXPECT_EQ(vrn4(R"({"grounding": "unknown"})", keep).grounding, Grounding::Unknown);
  // "on" is a CitationQuality name but not a ReasoningType one. The message names the enumeration,
  // lists its names and starts with the field path.
  EXPECT_EQ(fault_display([&] { vrn4(R"({"reasoning_type": "on"})", keep); }),
            "reasoning_type: invalid ReasoningType 'on', expected one of: unknown, enabled, disabled");
}

TEST(ReadValues, ContextNamesAreUpperCase) {
  // context_name gives uppercase names, unlike the lowercase enum_text used for reading.
  EXPECT_EQ(context_name(Role::Chatbot), "CHATBOT");
  EXPECT_EQ(context_name(Role::Unknown), "UNKNOWN");
  EXPECT_EQ(context_name(CitationQuality::Off), "OFF");
  EXPECT_EQ(context_name(SafetyMode::Contextual), "CONTEXTUAL");
  EXPECT_EQ(context_name(Grounding::Disabled), "DISABLED");
}

// Only a value built outside the JSON text reader can repeat a key.
TEST(ReadValues, RepeatedKeysOfBuiltValues) {
  // The JSON text parser keeps the last of the repeated keys, so the reader sees one key and
  // raises no fault.
  const Json text_value = json::parse(R"({"use_jinja": false, "use_jinja": true})");
  EXPECT_TRUE(RenderVrn3Options::deserialize(text_value).use_jinja);  // the text reader keeps the last value

  Json config = Json::object();
  // Both entries stay stored, and the reader faults even though the two values are equal.
  append_entry(config, "use_jinja", true);
  append_entry(config, "use_jinja", true);
  EXPECT_EQ(fault_display([&] { RenderVrn3Options::deserialize(config); }), "duplicate field `use_jinja`");

  Json message = Json::object();
  append_entry(message, "role", "user");
  append_entry(message, "content", Json::array());
  append_entry(message, "role", "user");
  // The first message is valid. The fault's path names index 1, so each message is checked with
  // its own position.
  const Json in_messages = {{"messages", Json::array({Json::object({{"role", "user"}}), message})}};
  EXPECT_EQ(fault_display([&] { RenderVrn4Options::deserialize(in_messages); }),
            "messages[1]: duplicate field `role`");

  // Citations pass over unknown keys, repeated or not, but not a repeated field.
  Json citation = {{"start_index", 0}, {"end_index", 1}, {"text", "a"}, {"sources", Json::array()},
                   {"is_thinking", false}, {"note", 1}};
  // A repeated unknown key such as "note" is skipped without a fault.
  append_entry(citation, "note", 2);
  Json with_citation = {{"messages", Json::array({{{"role", "chatbot"}, {"citations", Json::array({citation})}}})}};
  EXPECT_EQ(RenderVrn3Options::deserialize(with_citation).messages[0].citations.size(), 1u);
  // A repeated known field faults. The rebuilt citation replaces the stored one before reading
  // again.
  append_entry(citation, "text", "b");
  with_citation["messages"][0]["citations"][0] = citation;
  EXPECT_EQ(fault_display([&] { RenderVrn3Options::deserialize(with_citation); }),
            "messages[0].citations[0]: duplicate field `text`");

  // A repeated special token keeps its last replacement.
  Json tokens = Json::object();
  // Unlike record fields, a repeated token key raises no fault: the later entry replaces the
  // earlier.
  append_entry(tokens, "<t>", "first");
  append_entry(tokens, "<t>", "last");
  const Json with_tokens = {{"escaped_special_tokens", tokens}};
  EXPECT_EQ(RenderVrn3Options::deserialize(with_tokens).escaped_special_tokens, (SpecialTokenMap{{"<t>", "last"}}));
}

// A content item nested in `levels` multipart items, inside one user message.
Json nested_content(std::size_t levels) {
  // Builds from the inside out. Each pass wraps the current item in a new multipart item, so 0
  // levels gives the bare text item and 2 give multipart, then multipart, then text. Moving avoids
  // copying the growing tree.
  Json item = {{"type", "text"}, {"text", "deep"}};
  for (std::size_t i = 0; i < levels; ++i) {
    Json outer = Json::object();
    outer["type"] = "multipart";
    outer["multipart"] = Json::array();
    outer["multipart"].push_back(std::move(item));
    item = std::move(outer);
  }
  Json message = {{"role", "user"}, {"content", Json::array()}};
  message["content"].push_back(std::move(item));
  Json config = {{"messages", Json::array()}};
  config["messages"].push_back(std::move(message));
  return config;
}

TEST(ReadValues, MultipartNestingIsBounded) {
  // Exactly kMaxMultipartDepth wrappers must still read.
  const Json deepest_allowed = nested_content(reading::kMaxMultipartDepth);
  const auto options = RenderVrn4Options::deserialize(deepest_allowed);
  const Content* item = &options.messages[0].content[0];
  // Steps down one multipart item per level to reach the innermost text.
  for (std::size_t i = 0; i < reading::kMaxMultipartDepth; ++i) item = &item->multipart->at(0);
  EXPECT_EQ(item->text, "deep");

  std::string path = "messages[0].content[0]";
  // The loop appends kMaxMultipartDepth + 1 steps, one per wrapper. Counting from content[0] as
  // the first wrapper, the last step names the innermost text item: with 3 wrappers, three steps
  // reach the text.
  for (std::size_t i = 0; i <= reading::kMaxMultipartDepth; ++i) path += ".multipart[0]";
  const Json too_deep = nested_content(reading::kMaxMultipartDepth + 1);
  EXPECT_EQ(fault_display([&] { RenderVrn4Options::deserialize(too_deep); }),
            path + ": multipart content nested deeper than 64 levels");
  // A hostile depth fails the same way instead of running out of stack.
  const Json hostile = nested_content(50000);
  // Only the part after the path prefix is compared, so the fault text must match even when the
  // nesting is far deeper than the bound.
  EXPECT_EQ(fault_display([&] { RenderVrn4Options::deserialize(hostile); }).substr(path.size()),
            ": multipart content nested deeper than 64 levels");
}

}  // namespace
}  // namespace orvane_tavrin::templating
