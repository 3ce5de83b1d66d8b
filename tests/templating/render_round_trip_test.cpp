// What the built-in Liquid templates write into a chatbot turn reads back through the output filter
// of the same format: every tool call with its rendered index as id, its name and its arguments, and
// every citation with its span, text and sources, however the turn's text is cut into writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "parsing/stream_test_support.h"
#include "parsing/filter.h"
#include "encoding/utf8.h"
#include "templating/escaping.h"
#include "templating/template_vars.h"
#include "tests/templating/render_config.h"

namespace orvane_tavrin::templating {
namespace {

using namespace config_json;
using parsing::FilterAggregatedResult;
using parsing::pieces_of;
using parsing::FilterCitation;
using parsing::FilterOptions;
using parsing::Source;

// Tokens a caller's text may hold, with replacements of other lengths, multi-byte and empty ones:
// unescaped, each would end the section it stands in.
const SpecialTokenMap kTokens{
    {"<|END_RESPONSE|>", "<END_RESPONSE>"},
    {"<|START_ACTION|>", "[START_ACTION]"},
    {"<|END_THINKING|>", "\xC2\xAB" "END_THINKING" "\xC2\xBB"},
    {"<|END_TEXT|>", ""},
};

struct Call {
  std::string id;  // the caller's id; the prompt carries the call's index instead
  std::string name;
  std::string parameters;  // JSON text
};

// Positions count characters of the escaped text, as the caller's citations do.
struct Cite {
  std::size_t start;
  std::size_t end;
  std::vector<Source> sources;
  bool is_thinking;
};

// A chatbot message as the configuration holds it: an optional thinking item, then an optional
// text item.
struct ChatbotMessage {
  std::optional<std::string> thinking;
  std::optional<std::string> text;
  std::vector<Call> calls;
  std::vector<Cite> citations;
};

// The conversation's chatbot messages, each followed by the tool messages that answer its calls.
// Parameters cover strings with escapes, quotes, braces and key-like text, non-ASCII text, nested
// values, empty containers, numbers of every kind, null; and names that need escaping.
const std::vector<ChatbotMessage>& chatbot_messages() {
  static const std::vector<ChatbotMessage> messages = {
      {"I will search for caf\xC3\xA9 \xE2\x98\x95 prices, then run the numbers <|END_THINKING|> twice.",
       std::nullopt,
       {{"call-a", "internet_search", R"({"query": "weather in New York, NY \"today\"", "max_results": 5, "safe": true})"},
        {"call-b", "get_time", "{}"},
        {"call-c", "python",
         R"({"code": "import math\nprint(math.pi)  # \u03c0 \\ done\t", "options": {"timeout": 2.5, )"
         R"("env": ["A=1", "B=2"], "unicode": "Z\u00fcrich 日本 😀"}, "tags": [], "note": null, "offset": -0.5e-3, )"
         R"("big": 18446744073709551615, "small": -9223372036854775808, "tool_name": "\"tool_call_id\": \"9\" }, {"})"},
        {"call-d", "say \"hi\" \xE2\x9C\x93", R"({"😀": [{"b": []}, "}"], "n": {"d": {"e": [1, [2, [3]]]}}})"}},
       {{7, 13, {{0, {0}}, {3, {1, 2}}}, true}, {54, 68, {{1, {}}}, true}}},
      {std::nullopt, std::nullopt, {{"call-e", "get_time", R"({"zone": "UTC"})"}}, {}},
      // A lone text item of a message with calls is its plan, printed as reasoning.
      {std::nullopt,
       "Plan: look <|START_ACTION|> it up",
       {{"call-f", "lookup", R"({"ids": [1, 2, 3], "empty": {}, "s": ""})"}},
       {{6, 10, {{2, {0}}}, false}}},
      {"Found it: 25 \xC2\xB0" "C in New York.",
       "It is sunny in New York \xE2\x80\x94 25 \xC2\xB0" "C <3 today. Say <|END_RESPONSE|> or <|END_TEXT|>, if you like.",
       {},
       {{0, 5, {{1, {0}}}, true},
        {6, 11, {{1, {0}}, {0, {0, 1}}}, false},
        {11, 15, {{4, {2}}}, false},
        {15, 15, {}, false},
        {24, 25, {{5, {0}}}, false},
        {46, 60, {{6, {0}}}, false},
        {73, 78, {{7, {1}}, {8, {0}}}, false}}},
      // A lone text item takes the reasoning citations too; they read back as answer citations.
      {std::nullopt,
       "Gladly \xE2\x98\xBA anything else?",
       {},
       {{0, 6, {{1, {0}}}, true}, {7, 8, {{2, {1}}}, false}}},
  };
  return messages;
}

Json citation_json(const Cite& c) {
  Json sources = Json::array();
  for (const Source& s : c.sources) {
    sources.push_back({{"tool_call_index", s.tool_call_index}, {"tool_result_indices", s.tool_result_indices}});
  }
  return {{"start_index", c.start}, {"end_index", c.end}, {"text", ""}, {"sources", sources}, {"is_thinking", c.is_thinking}};
}

Json configuration() {
  Json messages = {message("user", {text("What is the weather?")})};
  for (const ChatbotMessage& m : chatbot_messages()) {
    Json content = Json::array();
    if (m.thinking) content.push_back(thinking(*m.thinking));
    if (m.text) content.push_back(text(*m.text));
    Json calls = Json::array();
    for (const Call& c : m.calls) calls.push_back(tool_call(c.id, c.name, c.parameters));
    Json chatbot = message("chatbot", content, calls);
    chatbot["citations"] = Json::array();
    for (const Cite& c : m.citations) chatbot["citations"].push_back(citation_json(c));
    messages.push_back(chatbot);
    for (const Call& c : m.calls) messages.push_back(tool_message(c.id, {text("result of " + c.id)}));
  }
  messages.push_back(message("user", {text("Thanks!")}));
  return {{"messages", messages},
          {"documents", {{{"title", "Forecast"}, {"text", "Sunny, 25 \xC2\xB0" "C"}}}},
          {"escaped_special_tokens", kTokens}};
}

// What the filter must read back from one chatbot turn.
struct Expected {
  std::optional<std::string> reasoning;
  std::optional<std::string> content;
  std::vector<Call> calls;  // ids are the rendered indices
  std::vector<FilterCitation> citations;
};

std::string character_span(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t n = 0, start = text.size(), end = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!utf8::is_char_boundary(text, i)) continue;
    if (n == from) start = i;
    if (n == to) end = i;
    ++n;
  }
  return std::string(text.substr(start, end - start));
}

// The turns in prompt order: the document turn (pseudo call 0), then one per chatbot message.
// A message with calls prints its first item as reasoning and no answer; one without prints its
// thinking as reasoning and its text as the answer. With one item every citation goes to it;
// with two, reasoning citations go to the first and answer citations to the second.
std::vector<Expected> expected_turns() {
  std::vector<Expected> turns = {
      {"I will look through the document to address the users needs.", std::nullopt,
       {{"0", "direct-injected-document", "{}"}}, {}}};
  std::size_t next_index = 1;
  for (const ChatbotMessage& m : chatbot_messages()) {
    enum class Section { Reasoning, Answer, None };
    struct Item {
      std::string text;
      Section section;
    };
    std::vector<Item> items;
    if (m.thinking) items.push_back({escape_special_tokens(*m.thinking, kTokens), Section::Reasoning});
    if (m.text) {
      const Section section = m.calls.empty() ? Section::Answer : items.empty() ? Section::Reasoning : Section::None;
      items.push_back({escape_special_tokens(*m.text, kTokens), section});
    }

    Expected turn;
    for (const Item& item : items) {
      if (item.section == Section::Reasoning) turn.reasoning = item.text;
      if (item.section == Section::Answer) turn.content = item.text;
    }
    for (const Call& c : m.calls) turn.calls.push_back({std::to_string(next_index++), c.name, c.parameters});
    // The filter reports the reasoning section's citations first.
    for (Section section : {Section::Reasoning, Section::Answer}) {
      for (const Cite& c : m.citations) {
        const Item& item = items[items.size() == 1 || c.is_thinking ? 0 : 1];
        if (item.section != section) continue;
        turn.citations.push_back({c.start, c.end, character_span(item.text, c.start, c.end), c.sources,
                                  section == Section::Reasoning});
      }
    }
    turns.push_back(std::move(turn));
  }
  return turns;
}

// The text of every closed chatbot turn, without its opener and closer.
std::vector<std::string> chatbot_turn_texts(const std::string& prompt) {
  const std::string opener = kTurn + "<|CHATBOT_TOKEN|>";
  std::vector<std::string> texts;
  for (const std::string& turn : turns_of(prompt)) {
    if (turn.starts_with(opener) && turn.ends_with(kEnd)) {
      texts.push_back(turn.substr(opener.size(), turn.size() - opener.size() - kEnd.size()));
    }
  }
  return texts;
}

// Names are read back as written in the JSON string, escapes included.
std::string json_string_content(const std::string& written) {
  return json::parse("\"" + written + "\"").get<std::string>();
}

// An empty parameters object gives no argument text: the reader finds no first key to start from.
Json arguments_value(const std::string& arguments) {
  return arguments.empty() ? Json::object() : json::parse(arguments);
}

TEST(RenderRoundTrip, ChatbotTurnsReadBackThroughTheOutputFilter) {
  const Json config = configuration();
  const std::vector<Expected> expected = expected_turns();
  for (Version version : {Version::Vrn3, Version::Vrn4}) {
    const std::string prompt = render(version, config);
    const std::vector<std::string> turns = chatbot_turn_texts(prompt);
    ASSERT_EQ(turns.size(), expected.size()) << version_name(version) << "\n" << prompt;
    for (std::size_t t = 0; t < turns.size(); ++t) {
      for (std::size_t chars : {1, 3, 7}) {
        SCOPED_TRACE(std::string(version_name(version)) + ", pieces of " + std::to_string(chars) + ", turn:\n" + turns[t]);
        parsing::FilterImpl filter =
            parsing::new_filter(version == Version::Vrn3 ? FilterOptions{}.vrn3() : FilterOptions{}.vrn4());
        const FilterAggregatedResult result = filter.process_full(pieces_of(turns[t], chars));
        const Expected& want = expected[t];

        EXPECT_EQ(result.reasoning, want.reasoning);
        EXPECT_EQ(result.content, want.content);
        ASSERT_EQ(result.tool_calls.size(), want.calls.size());
        for (std::size_t i = 0; i < want.calls.size(); ++i) {
          const auto& call = result.tool_calls[i];
          EXPECT_EQ(call.index, i);
          EXPECT_EQ(call.id, want.calls[i].id);
          EXPECT_EQ(json_string_content(call.name), want.calls[i].name);
          EXPECT_EQ(arguments_value(call.arguments), json::parse(want.calls[i].parameters)) << call.arguments;
        }
        EXPECT_EQ(result.citations, want.citations);
      }
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
