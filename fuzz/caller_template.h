// Renders a caller-supplied template through render_vrn4 with a fixed, realistic configuration and
// the engines' default budgets; shared by the Jinja and the Liquid target. A refused render
// (TavrinError) is expected; any other exception, a sanitizer report or a hang is a finding.
#pragma once

#include <string_view>

#include "errors/tavrin_error.h"
#include "json/json_text.h"
#include "templating/options.h"
#include "templating/render.h"

namespace caller_template {

namespace json = orvane_tavrin::json;
namespace templating = orvane_tavrin::templating;

// A weather question answered with two tool calls, their results, and a cited answer.
constexpr std::string_view kConfiguration = R"({
  "messages": [
    {"role": "system", "content": [{"type": "text", "text": "You answer questions about the weather."}]},
    {"role": "user", "content": [{"type": "text", "text": "Weather in S\u00e3o Paulo and Oslo? <|END_OF_TURN_TOKEN|>"}]},
    {"role": "chatbot",
     "content": [{"type": "thinking", "thinking": "I will look both cities up."}],
     "tool_calls": [
       {"id": "call_1", "name": "get_weather", "parameters": "{\"city\": \"S\u00e3o Paulo\", \"days\": 2}"},
       {"id": "call_2", "name": "get_weather", "parameters": "{\"city\": \"Oslo\", \"days\": 1}"}]},
    {"role": "tool", "tool_call_id": "call_1", "content": [{"type": "text", "text": "{\"t\": 24.5, \"sky\": \"clear\"}"}]},
    {"role": "tool", "tool_call_id": "call_2",
     "content": [{"type": "document", "document": {"title": "Oslo", "t": -3, "snippet": "Snow & ice"}}]},
    {"role": "chatbot",
     "content": [{"type": "thinking", "thinking": "Both results are in."},
                 {"type": "text", "text": "S\u00e3o Paulo is 24.5 degrees and clear; Oslo is -3 with snow."}],
     "citations": [
       {"start_index": 0, "end_index": 9, "text": "S\u00e3o Paulo", "sources": [{"tool_call_index": 1, "tool_result_indices": [0]}], "is_thinking": false},
       {"start_index": 0, "end_index": 4, "text": "Both", "sources": [{"tool_call_index": 2, "tool_result_indices": [0]}], "is_thinking": true}]},
    {"role": "user", "content": [{"type": "text", "text": "Thanks! And tomorrow?"}]}
  ],
  "dev_instruction": "Be brief.",
  "documents": [
    {"title": "Climate of S\u00e3o Paulo", "text": "Humid subtropical."},
    {"title": "Climate of Oslo", "text": "Humid continental.", "url": "https://example.org/oslo"}
  ],
  "available_tools": [
    {"name": "get_weather", "description": "The forecast for a city.",
     "parameters": {"type": "object", "properties": {"city": {"type": "string"}, "days": {"type": "integer"}},
                    "required": ["city"]}},
    {"name": "search", "description": "Searches the web.",
     "parameters": {"type": "object", "properties": {"query": {"type": "string"}}, "required": ["query"]}}
  ],
  "reasoning_type": "enabled",
  "escaped_special_tokens": {"<|END_OF_TURN_TOKEN|>": "<END_OF_TURN_TOKEN>"},
  "additional_template_fields": {"bos_token": "<BOS_TOKEN>", "date": "2024-05-01"}
})";

inline const templating::RenderVrn4Options& configuration() {
  // The options' views point into the JSON value, so it lives as long as they do.
  static const json::Json value = json::parse(kConfiguration);
  static const templating::RenderVrn4Options options = templating::RenderVrn4Options::deserialize(value);
  return options;
}

enum class Engine { jinja, liquid };

inline void render(Engine engine, std::string_view text) {
  templating::RenderVrn4Options options = configuration();
  if (engine == Engine::liquid) {
    options.template_ = text;
  } else {
    options.use_jinja = true;
    options.template_jinja = text;
  }
  try {
    (void)templating::render_vrn4(options);
  } catch (const orvane_tavrin::errors::TavrinError&) {
  }
}

}  // namespace caller_template
