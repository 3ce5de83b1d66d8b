// A chat-prompt-shaped template: a captured system block, then a loop over 40 messages with
// role markers, conditionals and filters. Measures parsing, rendering from a JSON context, and
// the two together (what one prompt render costs).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/json_text.h"
#include "liquid/template.h"

namespace {

namespace liquid = orvane_tavrin::liquid;
using ordered_json = orvane_tavrin::json::Json;

// Reads safety_mode, tools, messages and response_prefix, all of which make_context supplies. The
// {%- and -%} markers trim the whitespace around tags, so the template's indentation and line
// breaks stay out of the output. Calls in one message are joined with ", " because the unless
// skips the separator after the last one.
constexpr const char* kTemplate = R"({%- capture system_block -%}
# System Preamble
You are a helpful assistant.{% if safety_mode == 'STRICT' %} Follow the strict rules.{% else %} Be contextual.{% endif %}
{%- if tools.size > 0 %}
## Available Tools
{% for tool in tools %}- {{ tool.name }}: {{ tool.description | strip | truncate: 80 }}
{% endfor %}{% endif -%}
{%- endcapture -%}
<BOS_TOKEN><|START_OF_TURN_TOKEN|><|SYSTEM_TOKEN|>{{ system_block }}<|END_OF_TURN_TOKEN|>
{%- for message in messages -%}
  {%- assign role = message.role | downcase -%}
  <|START_OF_TURN_TOKEN|>{{ role | replace: "user", "<|USER_TOKEN|>" | replace: "chatbot", "<|CHATBOT_TOKEN|>" | replace: "system", "<|SYSTEM_TOKEN|>" }}
  {%- if message.tool_calls.size > 0 -%}
    <|START_ACTION|>[{% for call in message.tool_calls %}{{ call }}{% unless forloop.last %}, {% endunless %}{% endfor %}]<|END_ACTION|>
  {%- elsif role == "chatbot" -%}
    {%- if message.content[0].type == "thinking" -%}<|START_THINKING|>{{ message.content[0].data }}<|END_THINKING|>{%- endif -%}
    <|START_RESPONSE|>{{ message.content.last.data | default: "" }}<|END_RESPONSE|>
  {%- else -%}
    {%- for item in message.content -%}{% unless forloop.first %}{{ "\n" }}{% endunless %}{{ item.data }}{%- endfor -%}
  {%- endif -%}
  <|END_OF_TURN_TOKEN|>
{%- endfor -%}
<|START_OF_TURN_TOKEN|><|CHATBOT_TOKEN|>{{ response_prefix | default: "" }})";

ordered_json make_context() {
  ordered_json ctx = {{"safety_mode", "CONTEXTUAL"}, {"response_prefix", ""}};
  ctx["tools"] = ordered_json::array();
  for (int i = 0; i < 3; ++i) {
    ctx["tools"].push_back({{"name", "tool_" + std::to_string(i)},
                            {"description", "  Looks things up in source " + std::to_string(i) + ".  "}});
  }
  ctx["messages"] = ordered_json::array();
  for (int i = 0; i < 40; ++i) {
    ordered_json m;
    // Roles cycle with i: kind 0 is SYSTEM, kinds 1 and 3 are USER, and kind 2 is CHATBOT. For
    // example, i = 6 gives kind 2, a chatbot message. The roles are upper case, so the template's
    // downcase has work to do.
    const int kind = i % 4;
    m["role"] = kind == 0 ? "SYSTEM" : (kind % 2 == 1 ? "USER" : "CHATBOT");
    // Every message gets a tool_calls array, even an empty one, so tool_calls.size in the template
    // is 0 rather than missing.
    m["tool_calls"] = ordered_json::array();
    // kind 2 already means i % 4 == 2, so i % 8 == 2 keeps half of those: i = 2, 10, 18, 26 and
    // 34. These five chatbot messages take the action branch, and the other five take the thinking
    // branch.
    if (kind == 2 && i % 8 == 2)
      m["tool_calls"].push_back(R"({"tool_name": "search", "parameters": {"q": "x"}})");
    m["content"] = ordered_json::array();
    // The thinking item comes first and the text item last, which is what content[0].type and
    // content.last read.
    if (kind == 2)
      m["content"].push_back(
          {{"type", "thinking"}, {"data", "Let me think about message " + std::to_string(i)}});
    m["content"].push_back(
        {{"type", "text"},
         {"data", "Message number " + std::to_string(i) + " with some ordinary prose in it."}});
    ctx["messages"].push_back(m);
  }
  return ctx;
}

void BM_LiquidParseChatTemplate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(liquid::Template::parse(kTemplate));
}
BENCHMARK(BM_LiquidParseChatTemplate);

void BM_LiquidRenderChatTemplate(benchmark::State& state) {
  // Parsed once outside the loop, so only rendering is timed.
  const liquid::Template t = liquid::Template::parse(kTemplate);
  const ordered_json ctx = make_context();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = t.render(ctx);
    // The context never changes, so the last render's size stands for every iteration.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LiquidRenderChatTemplate);

void BM_LiquidParseAndRenderChatTemplate(benchmark::State& state) {
  const ordered_json ctx = make_context();
  for (auto _ : state) benchmark::DoNotOptimize(liquid::Template::parse(kTemplate).render(ctx));
}
BENCHMARK(BM_LiquidParseAndRenderChatTemplate);

}  // namespace
