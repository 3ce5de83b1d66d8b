// The conversation as template messages: tool-call numbering, gathered tool results, validation in
// order, escaping and citation markers.
#include <gtest/gtest.h>

#include "record_builders.h"
#include "errors/tavrin_error.h"
#include "templating/json_text.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;
using json::Json;
using namespace test;

// Builds a chatbot turn with no content and one tool call per id, in the given order, each named
// "search" with parameters {"q":1}.
Message calls(std::vector<std::string> ids) {
  RecordList<ToolCall> out;
  for (auto& id : ids) out.push_back({std::move(id), "search", R"({"q":1})"});
  return turn(Role::Chatbot, {}, std::move(out));
}
// The default source is tool call 0 with index 1, which renders as "0:[1]". is_thinking false
// makes this an answer citation rather than a reasoning one.
Citation cite(std::size_t start, std::size_t end, RecordList<CitationSource> sources = {{0, {1}}}, bool is_thinking = false) {
  return Citation{start, end, "", std::move(sources), is_thinking};
}

// Writes compactly and then adds spaces, so the expected strings can be written with ": " and ", "
// separators.
std::string spaced(const Json& value) { return add_spaces_to_json_encoding(json::write_compact(value)); }

// The tool-call ids of a chatbot message's tool-call texts, and the ids of a TOOL message's results.
std::vector<std::string> call_ids(const Json& message) {
  std::vector<std::string> out;
  // Each tool-call entry is a JSON text rather than an object, so it is parsed before its string
  // id is read.
  for (const auto& t : message["tool_calls"]) out.push_back(Json::parse(t.get<std::string>())["tool_call_id"]);
  return out;
}
std::vector<std::size_t> result_ids(const Json& message) {
  std::vector<std::size_t> out;
  // Result ids are numbers, while the ids inside tool-call texts are strings; see "0" versus 0 in
  // the shape test.
  for (const auto& r : message["tool_results"]) out.push_back(r["tool_call_id"]);
  return out;
}
// Collects each content item's "data" in order; items dropped by the conversion do not appear.
std::vector<std::string> data(const Json& message) {
  std::vector<std::string> out;
  for (const auto& c : message["content"]) out.push_back(c["data"]);
  return out;
}

// A user turn carries all four keys, with empty arrays where it has no calls or results, and its
// role is written in upper case.
TEST(MessagesToTemplate, ShapesOfAUserTurnAndAToolCall) {
  EXPECT_EQ(spaced(messages_to_template({turn(Role::User, {text("hi")})}, false, {})),
            R"([{"role": "USER", "tool_calls": [], "content": [{"type": "text", "data": "hi"}], "tool_results": []}])");

  // The caller's id "id-7" is replaced by the call's index, 0 here because there are no documents.
  // The parameters' spacing is rewritten as well.
  Message call = turn(Role::Chatbot, {}, {{"id-7", "search", R"({ "q" : 1 })"}});
  EXPECT_EQ(messages_to_template({call}, false, {})[0]["tool_calls"],
            Json::array({R"({"tool_call_id": "0", "tool_name": "search", "parameters": {"q": 1}})"}));
  // The name is written as a JSON string; the parameters keep their order and the writer's numbers.
  call.tool_calls[0] = {"x", "a\"b", R"({"z":[1e2,"s,t"],"a":{}})"};
  EXPECT_EQ(messages_to_template({call}, false, {})[0]["tool_calls"][0],
            R"({"tool_call_id": "0", "tool_name": "a\"b", "parameters": {"z": [100.0, "s,t"], "a": {}}})");

  // A tool message's content list stays empty. Its text item becomes a document, a JSON string of
  // {"content": ...}, under the call's numeric index. The id "a" is never declared, yet it still
  // takes the next index, 0.
  EXPECT_EQ(spaced(messages_to_template({tool("a", {text("x")})}, false, {})[0]),
            R"({"role": "TOOL", "tool_calls": [], "content": [], )"
            R"("tool_results": [{"tool_call_id": 0, "documents": ["{\"content\": \"x\"}"]}]})");
}

TEST(MessagesToTemplate, ToolCallIndicesCountOverTheConversationFromOneWithDocuments) {
  for (const bool has_documents : {false, true}) {
    SCOPED_TRACE(has_documents);
    // With documents the numbering starts at 1, so the same conversation yields 1, 2, 3 instead of
    // 0, 1, 2.
    const std::size_t base = has_documents ? 1 : 0;
    // Five messages come out as four, because the adjacent tool("b") and tool("a") merge into one
    // TOOL message.
    const Json out = messages_to_template({calls({"a", "b"}), tool("b"), tool("a"), calls({"c"}), tool("c")},
                                          has_documents, {});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(call_ids(out[0]), (std::vector<std::string>{std::to_string(base), std::to_string(base + 1)}));
    EXPECT_EQ(out[1]["role"], "TOOL");
    EXPECT_EQ(result_ids(out[1]), (std::vector<std::size_t>{base + 1, base}));  // in the tool messages' order
    EXPECT_EQ(call_ids(out[2]), std::vector<std::string>{std::to_string(base + 2)});
    EXPECT_EQ(result_ids(out[3]), std::vector<std::size_t>{base + 2});
  }
}

TEST(MessagesToTemplate, ConsecutiveToolMessagesGatherIntoOneToolMessage) {
  // "a" appears twice in the run. Its later documents join its first entry, so the results keep
  // the order a, b, c, and the empty tool("c") yields an empty documents list.
  const Json gathered =
      messages_to_template({calls({"a", "b", "c"}), tool("a", {text("1")}), tool("b", {text("b")}), tool("c", {}),
                            tool("a", {text("2"), text("3")})},
                           false, {});
  ASSERT_EQ(gathered.size(), 2u);
  EXPECT_EQ(spaced(gathered[1]["tool_results"]),
            R"([{"tool_call_id": 0, "documents": ["{\"content\": \"1\"}", "{\"content\": \"2\"}", "{\"content\": \"3\"}"]}, )"
            R"({"tool_call_id": 1, "documents": ["{\"content\": \"b\"}"]}, {"tool_call_id": 2, "documents": []}])");

  // The user turn ends the run, so the second tool("a") forms its own TOOL message holding only
  // its own document, not a continuation of the first.
  const Json split = messages_to_template({calls({"a"}), tool("a"), turn(Role::User, {text("u")}), tool("a")}, false, {});
  ASSERT_EQ(split.size(), 4u);
  EXPECT_EQ(result_ids(split[1]), std::vector<std::size_t>{0});
  EXPECT_EQ(result_ids(split[3]), std::vector<std::size_t>{0});
  EXPECT_EQ(split[3]["tool_results"][0]["documents"].size(), 1u);
}

// Enough ids for lookups to collide: each keeps its own index, and a run of tool messages gathers
// each id's results under that id's first place in the run.
TEST(MessagesToTemplate, ManyToolCallIdsKeepTheirIndices) {
  std::vector<std::string> ids;
  // Forty ids, so the lookups in the conversion have many keys and indices 0 to 39.
  for (int i = 0; i < 40; ++i) ids.push_back("call_" + std::to_string(i));
  std::vector<Message> messages = {calls(ids)};
  std::vector<std::size_t> expected;
  // Tool messages for call_39 down to call_0, so the first appearances, and therefore the gathered
  // result order, run 39, 38, … 0.
  for (std::size_t i = ids.size(); i-- > 0;) {
    messages.push_back(tool(ids[i]));
    expected.push_back(i);
  }
  // The even ids appear again in the same run. Each joins its first entry: call_38 ends with two
  // documents, while the odd call_39 keeps one.
  for (std::size_t i = 0; i < ids.size(); i += 2) messages.push_back(tool(ids[i]));
  const Json out = messages_to_template(messages, false, {});
  // All 60 tool messages follow the call turn without a break, so they gather into a single TOOL
  // message.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(result_ids(out[1]), expected);
  EXPECT_EQ(out[1]["tool_results"][0]["documents"].size(), 1u);  // call_39: once
  EXPECT_EQ(out[1]["tool_results"][1]["documents"].size(), 2u);  // call_38: twice
}

TEST(MessagesToTemplate, ToolMessageForAnUndeclaredIdTakesTheNextIndex) {
  // With documents, "a" is declared as 1. "ghost" is undeclared and takes 2 where it appears, so
  // the later call "b" gets 3. Results keep the tool messages' order, giving {2, 1}.
  const Json out = messages_to_template({calls({"a"}), tool("ghost"), tool("a"), calls({"b"})}, true, {});
  EXPECT_EQ(result_ids(out[1]), (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(call_ids(out[2]), std::vector<std::string>{"3"});
}

TEST(MessagesToTemplate, ValidationErrorsInOrder) {
  using K = TavrinError::Kind;
  struct Case {
    const char* name;
    std::vector<Message> messages;
    K kind;
    const char* message;
  };
  Message user_with_calls = turn(Role::User, {text("x")}, {{"a", "f", "{}"}});
  // The unknown item alone would fail as an invalid content type; the first case shows the missing
  // tool_call_id is reported first.
  Message tool_without_id = tool("a", {bare(ContentType::Unknown)});
  tool_without_id.tool_call_id.reset();
  // Each case breaks more than one rule where it can, so its expected error shows which check runs
  // first. Message numbers count from 0 over the whole conversation.
  const Case cases[] = {
      {"missing id before the bad item", {turn(Role::User), tool_without_id}, K::TemplateValidation,
       "tool message[1] missing tool_call_id"},
      {"bad item of a tool message", {tool("a", {text("ok"), bare(ContentType::Unknown)})}, K::TemplateValidation,
       "invalid content type"},
      {"document in a user turn", {turn(Role::User, {document("{}")})},
       K::TemplateValidation, "content type object is not supported for non-tool messages"},
      {"multipart in a chatbot turn", {turn(Role::Chatbot, {bare(ContentType::Multipart)})}, K::TemplateValidation,
       "content type multipart is not supported for non-tool messages"},
      {"tool calls on a user turn", {user_with_calls}, K::TemplateValidation,
       "tool calls are only supported for chatbot/assistant messages"},
      {"contents are checked before the role", {turn(Role::User, {bare(ContentType::Multipart)}, {{"a", "f", "{}"}})},
       K::TemplateValidation, "content type multipart is not supported for non-tool messages"},
      {"role before the ids", {turn(Role::System, {}, {{"", "f", "{}"}})}, K::TemplateValidation,
       "tool calls are only supported for chatbot/assistant messages"},
      {"empty id", {turn(Role::User), calls({"a", ""})}, K::TemplateValidation, "message[1] has tool call with empty id"},
      {"duplicate within a turn", {calls({"a", "a"})}, K::TemplateValidation, "message[0] has duplicate tool call id: a"},
      {"duplicate across turns", {calls({"a"}), tool("a"), calls({"b", "a"})}, K::TemplateValidation,
       "message[2] has duplicate tool call id: a"},
      {"duplicate of an undeclared tool message's id", {tool("x y"), calls({"x y"})}, K::TemplateValidation,
       "message[1] has duplicate tool call id: x y"},
      {"parameters that are not JSON", {turn(Role::Chatbot, {}, {{"a", "f", "oops"}})}, K::Json, nullptr},
  };
  // Every case must throw a TavrinError. The kind is always compared, but the detail only when the
  // case gives one.
  for (const Case& c : cases) {
    try {
      messages_to_template(c.messages, false, {});
      // Reached only when the conversion returns normally, which fails the case by name.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const TavrinError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
      if (c.message) {
        EXPECT_EQ(e.detail(), c.message) << c.name;
      }
    }
  }
}

TEST(MessagesToTemplate, ContentByTypeAndRole) {
  // One special token, "<T>", is replaced by "[t]" when text is escaped.
  const SpecialTokenMap tokens{{"<T>", "[t]"}};
  // Seven items but six outputs: bare items yield empty data, and the Unknown item is dropped, as
  // the expected types show.
  const RecordList<Content> items{text("a<T>"), thinking("b<T>"), bare(ContentType::Text), bare(ContentType::Thinking),
                                   image("<img <T>>"), bare(ContentType::Image),
                                   bare(ContentType::Unknown)};
  struct Case {
    Role role;
    const char* role_name;
    std::vector<std::string> data;
  };
  // Image data is never escaped for any role. Text is escaped in every role except System, while
  // thinking is escaped in all of them.
  const Case cases[] = {
      {Role::System, "SYSTEM", {"a<T>", "b[t]", "", "", "<img <T>>", ""}},  // system text unescaped, thinking escaped
      {Role::User, "USER", {"a[t]", "b[t]", "", "", "<img <T>>", ""}},
      {Role::Chatbot, "CHATBOT", {"a[t]", "b[t]", "", "", "<img <T>>", ""}},
      {Role::Unknown, "UNKNOWN", {"a[t]", "b[t]", "", "", "<img <T>>", ""}},
  };
  for (const Case& c : cases) {
    const Json out = messages_to_template({turn(c.role, items)}, false, tokens);
    EXPECT_EQ(out[0]["role"], c.role_name);
    EXPECT_EQ(data(out[0]), c.data) << c.role_name;
    std::vector<std::string> types;
    for (const auto& item : out[0]["content"]) types.push_back(item["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"text", "thinking", "text", "thinking", "image", "image"}));
  }
}

TEST(MessagesToTemplate, CitationsGoToTheItemTheirKindSelects) {
  // The reasoning citation (is_thinking true) cites tool call 0; the answer citation cites tool
  // call 1, so each marker shows where it went.
  const Citation reasoning = cite(0, 1, {{0, {0}}}, true);
  const Citation answer = cite(1, 2, {{1, {0}}});
  struct Case {
    const char* name;
    Role role;
    RecordList<Content> items;
    std::vector<std::string> data;
  };
  // With one item, that item takes both citations. Otherwise the first item takes the reasoning
  // citation and the next the answer citation. An item that cannot carry markers (system text,
  // image, dropped item) loses them rather than passing them on.
  const Case cases[] = {
      {"one item takes both", Role::Chatbot, {text("abc")}, {"<zq>a</zq: 0:[0]><zq>b</zq: 1:[0]>c"}},
      {"thinking then text", Role::Chatbot, {thinking("abc"), text("xyz")},
       {"<zq>a</zq: 0:[0]>bc", "x<zq>y</zq: 1:[0]>z"}},
      {"text then text", Role::User, {text("abc"), text("xyz"), text("pqr")}, {"<zq>a</zq: 0:[0]>bc", "x<zq>y</zq: 1:[0]>z", "pqr"}},
      {"a system text drops its markers", Role::System, {text("abc"), thinking("xyz")}, {"abc", "x<zq>y</zq: 1:[0]>z"}},
      {"an image drops its markers", Role::Chatbot, {bare(ContentType::Image), text("xyz")}, {"", "x<zq>y</zq: 1:[0]>z"}},
      {"a skipped item drops its markers", Role::Chatbot, {text("abc"), bare(ContentType::Unknown)}, {"<zq>a</zq: 0:[0]>bc"}},
  };
  for (const Case& c : cases) {
    Message message = turn(c.role, c.items);
    message.citations = {reasoning, answer};
    EXPECT_EQ(data(messages_to_template({message}, false, {})[0]), c.data) << c.name;
  }
}

TEST(MessagesToTemplate, CitationPositionsCountCharactersOfTheEscapedText) {
  // Escaped with "«»", the text becomes «»é«»b; characters 2 to 4 are é and «. Unescaped, the same
  // span covers > and é of <T>é<T>b.
  Message message = turn(Role::Chatbot, {text("<T>é<T>b")});
  message.citations = {cite(2, 4)};
  EXPECT_EQ(data(messages_to_template({message}, false, {{"<T>", "«»"}})[0]),
            std::vector<std::string>{"«»<zq>é«</zq: 0:[1]>»b"});
  EXPECT_EQ(data(messages_to_template({message}, false, {})[0]), std::vector<std::string>{"<T<zq>>é</zq: 0:[1]><T>b"});
}

TEST(BuildTextWithCitation, MarkersGoBeforeTheCharactersAtTheirPositions) {
  struct Case {
    const char* name;
    const char* text;
    RecordList<Citation> citations;
    const char* expected;
  };
  // Each case is checked both through hand-built inserts and through text_with_citations below, so
  // the two paths must agree.
  const Case cases[] = {
      {"none", "abc", {}, "abc"},
      {"two tool calls", "abcdef", {cite(1, 4, {{0, {1, 2}}, {1, {0}}})}, "a<zq>bcd</zq: 0:[1,2],1:[0]>ef"},
      {"adjacent", "abcd", {cite(0, 2), cite(2, 4, {{2, {3}}})}, "<zq>ab</zq: 0:[1]><zq>cd</zq: 2:[3]>"},
      {"empty span", "abcd", {cite(1, 1)}, "a<zq></zq: 0:[1]>bcd"},
      {"same position keeps citation order", "abcd", {cite(1, 1), cite(1, 3, {})}, "a<zq></zq: 0:[1]><zq>bc</zq: >d"},
      {"out of text order", "abcd", {cite(2, 3, {{2, {}}}), cite(0, 1)}, "<zq>a</zq: 0:[1]>b<zq>c</zq: 2:[]>d"},
      // Sorted by position only: creation order at a shared position, even where that crosses the
      // markers of citations given out of text order.
      {"out of order and adjacent", "abcd", {cite(2, 4, {{2, {}}}), cite(0, 2)}, "<zq>ab<zq></zq: 0:[1]>cd</zq: 2:[]>"},
      {"end of a non-ASCII text", "héllo", {cite(1, 5)}, "h<zq>éllo</zq: 0:[1]>"},
      {"characters, not bytes", "日本語😀x", {cite(1, 2), cite(3, 4)}, "日<zq>本</zq: 0:[1]>語<zq>😀</zq: 0:[1]>x"},
      {"end beyond the text loses its closing marker", "abc", {cite(1, 9)}, "a<zq>bc"},
      {"both beyond the text", "abc", {cite(4, 5)}, "abc"},
      {"empty text", "", {cite(0, 0)}, "<zq></zq: 0:[1]>"},
      {"stray continuation bytes are no characters", "\x80" "a\x80" "b", {cite(0, 1)}, "\x80<zq>a\x80</zq: 0:[1]>b"},
      // Long ASCII runs are crossed eight bytes at a time; what follows them must still count right.
      {"long ASCII run", "abcdefghijklmnopqrstuvwxyz", {cite(9, 17)}, "abcdefghi<zq>jklmnopq</zq: 0:[1]>rstuvwxyz"},
      {"stray continuation after eight ASCII bytes", "abcdefgh\x80" "ijklmnop", {cite(8, 9)},
       "abcdefgh\x80<zq>i</zq: 0:[1]>jklmnop"},
      {"non-ASCII after an ASCII run", "abcdefghijé日klmnopqrstu", {cite(11, 20)},
       "abcdefghijé<zq>日klmnopqr</zq: 0:[1]>stu"},
      {"many citations",
       "abcdefghij",
       {cite(0, 1), cite(1, 2), cite(2, 3), cite(3, 4), cite(4, 5), cite(5, 6), cite(6, 7), cite(7, 8), cite(8, 9)},
       "<zq>a</zq: 0:[1]><zq>b</zq: 0:[1]><zq>c</zq: 0:[1]><zq>d</zq: 0:[1]><zq>e</zq: 0:[1]><zq>f</zq: 0:[1]>"
       "<zq>g</zq: 0:[1]><zq>h</zq: 0:[1]><zq>i</zq: 0:[1]>j"},
  };
  // Each citation becomes an opening insert with no text at its start and a closing insert
  // carrying its source ids at its end.
  for (const Case& c : cases) {
    std::vector<CitationInsertInfo> inserts;
    std::vector<std::size_t> every_citation;
    for (const auto& citation : c.citations) {
      inserts.push_back({"", citation.start_index, false});
      inserts.push_back({citation_source_ids(citation.sources), citation.end_index, true});
      // Selects every citation by its position, 0 to n-1, so text_with_citations renders the same
      // markers as the hand-built inserts.
      every_citation.push_back(every_citation.size());
    }
    EXPECT_EQ(build_text_with_citation(c.text, inserts), c.expected) << c.name;
    EXPECT_EQ(text_with_citations(c.text, c.citations, every_citation), c.expected) << c.name;
  }
}

TEST(CitationSourceIds, GroupsByToolCallInFirstAppearanceOrder) {
  // Sources for one tool call merge in first-appearance order, with repeated indices kept, as in
  // 1,1,3. An empty list renders as "", and the largest std::size_t prints in full.
  const std::pair<RecordList<CitationSource>, const char*> cases[] = {
      {{}, ""},
      {{{0, {1}}, {0, {1, 3}}}, "0:[1,1,3]"},
      {{{2, {}}}, "2:[]"},
      {{{1, {0}}, {0, {1}}, {1, {2}}}, "1:[0,2],0:[1]"},
      {{{18446744073709551615u, {7}}}, "18446744073709551615:[7]"},
  };
  for (const auto& [sources, expected] : cases) EXPECT_EQ(citation_source_ids(sources), expected);
}

TEST(CitationSourceIds, ManyToolCallsKeepTheirGroups) {
  // Calls 0..11, then each again: the later indices join the groups made by the first appearances.
  RecordList<CitationSource> sources;
  std::string expected;
  // First pass: calls 0 to 11, each citing its own number.
  for (std::size_t call = 0; call < 12; ++call) sources.push_back({call, {call}});
  // Second pass, from 11 down to 0, each citing 100 plus its number. The reverse order checks that
  // group order is still set by the first pass.
  for (std::size_t call = 12; call-- > 0;) sources.push_back({call, {100 + call}});
  // Builds the expected "0:[0,100],1:[1,101],…" for all twelve calls.
  for (std::size_t call = 0; call < 12; ++call) {
    if (call > 0) expected += ',';
    expected += std::to_string(call) + ":[" + std::to_string(call) + "," + std::to_string(100 + call) + "]";
  }
  EXPECT_EQ(citation_source_ids(sources), expected);
}

}  // namespace
}  // namespace orvane_tavrin::templating
