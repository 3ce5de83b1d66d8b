// Cost of the renderer's template variables as their inputs grow: escaping a long text with many keys,
// spacing a long JSON text, placing many citations, converting a long conversation. Each is run at
// N and 4N; the cost must grow linearly (4N may cost at most about 4 times N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory/false_restrict_warning.h"
#include "templating/escaping.h"
#include "templating/json_text.h"
#include "templating/template_vars.h"

namespace {

using namespace orvane_tavrin::templating;
using orvane_tavrin::json::Json;

std::string repeat(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

SpecialTokenMap many_tokens(int count = 64) {
  SpecialTokenMap tokens;
  for (int k = 0; k < count; ++k) tokens["<|TOKEN_" + std::to_string(k) + "|>"] = "<TOKEN_" + std::to_string(k) + ">";
  return tokens;
}

std::string text_with_tokens(const SpecialTokenMap& tokens, std::size_t bytes) {
  std::string unit;
  for (const auto& [key, value] : tokens) unit += "some caller text \xC3\xA9 " + key + " ";
  return repeat(unit, bytes);
}

// range(0): the text's length in bytes; range(1): the number of tokens, every one of them occurring
// all through the text.
void BM_EscapeManyKeysOverALongText(benchmark::State& state) {
  const SpecialTokenMap tokens = many_tokens(static_cast<int>(state.range(1)));
  const std::string text = text_with_tokens(tokens, static_cast<std::size_t>(state.range(0)));
  const TokenEscaper escaper(tokens);
  for (auto _ : state) benchmark::DoNotOptimize(escaper.escape(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeManyKeysOverALongText)
    ->Args({256 * 1024, 64})
    ->Args({1024 * 1024, 64})
    ->Args({256 * 1024, 256})
    ->Args({256 * 1024, 10000})
    ->Args({1024 * 1024, 2500})
    ->Args({1024 * 1024, 10000})
    ->Unit(benchmark::kMillisecond);

TAVRIN_FALSE_RESTRICT_WARNING_OFF
// range(0): the compact JSON text's length in bytes.
void BM_SpaceALongJsonText(benchmark::State& state) {
  const std::string text =
      "[" + repeat(R"({"a":1,"b":[1,2,3],"c":"x,y:z \"q\" \\","d":{"e":null}},)", static_cast<std::size_t>(state.range(0))) +
      "0]";
  for (auto _ : state) benchmark::DoNotOptimize(add_spaces_to_json_encoding(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
TAVRIN_FALSE_RESTRICT_WARNING_ON
BENCHMARK(BM_SpaceALongJsonText)->Arg(1024 * 1024)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMillisecond);

// range(0): the text's length in characters; a citation every 16 characters, listed in text order
// (range(1) 0) or last first (range(1) 1, so that the inserts must be sorted).
void BM_PlaceManyCitations(benchmark::State& state) {
  const auto characters = static_cast<std::size_t>(state.range(0));
  const std::string text = repeat("abc \xC3\xA9\xE6\x97\xA5 d", characters / 8 * 11);  // 8 characters in 11 bytes
  std::vector<CitationInsertInfo> citations;
  for (std::size_t at = 0; at + 8 <= characters; at += 16) {
    citations.push_back({"", at, false});
    citations.push_back({"0:[1,2],1:[0]", at + 8, true});
  }
  if (state.range(1) == 1) {
    std::reverse(citations.begin(), citations.end());
    for (std::size_t i = 0; i + 1 < citations.size(); i += 2) std::swap(citations[i], citations[i + 1]);
  }
  for (auto _ : state) {
    std::vector<CitationInsertInfo> inserts = citations;
    benchmark::DoNotOptimize(build_text_with_citation(text, inserts));
  }
  state.counters["citations"] = static_cast<double>(citations.size() / 2);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlaceManyCitations)
    ->Args({256 * 1024, 0})
    ->Args({1024 * 1024, 0})
    ->Args({256 * 1024, 1})
    ->Args({1024 * 1024, 1})
    ->Unit(benchmark::kMillisecond);

// range(0): rounds of a user turn, a chatbot turn with a cited answer and two tool calls, and the two
// tool results.
void BM_LongConversation(benchmark::State& state) {
  std::vector<Message> messages;
  for (int64_t round = 0; round < state.range(0); ++round) {
    const std::string id = std::to_string(round);
    Message user;
    user.role = Role::User;
    user.content.push_back(Content{ContentType::Text, "Question " + id + " <|TOKEN_3|> about \xC3\xA9t\xC3\xA9?", {}, {}, {}, {}});
    messages.push_back(std::move(user));

    Message chatbot;
    chatbot.role = Role::Chatbot;
    chatbot.content.push_back(Content{ContentType::Thinking, {}, "I look it up first.", {}, {}, {}});
    chatbot.content.push_back(Content{ContentType::Text, "The answer is cited here and there.", {}, {}, {}, {}});
    chatbot.citations.push_back({4, 10, "answer", {{0, {1, 2}}, {1, {0}}}, false});
    chatbot.citations.push_back({2, 6, "look", {{0, {0}}}, true});
    chatbot.tool_calls.push_back({"a" + id, "search", R"({"query":"x","limit":5})"});
    chatbot.tool_calls.push_back({"b" + id, "lookup", R"({"id":[1,2,3]})"});
    messages.push_back(std::move(chatbot));

    for (const char* prefix : {"a", "b"}) {
      Message tool;
      tool.role = Role::Tool;
      tool.tool_call_id = prefix + id;
      tool.content.push_back(Content{ContentType::Text, "result text <|TOKEN_7|>", {}, {}, {}, {}});
      tool.content.push_back(Content{ContentType::Document, {}, {}, {}, Json::parse(R"({"title":"T","n":3})"), {}});
      messages.push_back(std::move(tool));
    }
  }
  const SpecialTokenMap tokens = many_tokens();
  for (auto _ : state) benchmark::DoNotOptimize(messages_to_template(messages, true, tokens));
  state.counters["messages"] = static_cast<double>(messages.size());
}
BENCHMARK(BM_LongConversation)->Arg(2 * 1024)->Arg(8 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
