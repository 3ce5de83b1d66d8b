// Contexts for the built-in Liquid templates, keyed and ordered as the render entry points build
// them, and the templates parsed once.
#pragma once

#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>

#include "json/json_text.h"
#include "liquid/template.h"
#include "templating/options.h"

namespace orvane_tavrin::templating::testing {

using json::Json;

// Special tokens that delimit turns. The tests build expected output by concatenating them, so
// each must match the template's bytes exactly.
inline const std::string kTurn = "<|START_OF_TURN_TOKEN|>";
inline const std::string kEnd = "<|END_OF_TURN_TOKEN|>";
inline const std::string kSystem = "<|SYSTEM_TOKEN|>";
inline const std::string kUser = "<|USER_TOKEN|>";
inline const std::string kChatbot = "<|CHATBOT_TOKEN|>";

// A content element as the templates read it: an object with "type" and "data". The text, thinking
// and image helpers only fix the type.
inline Json item(const std::string& type, const std::string& data) { return {{"type", type}, {"data", data}}; }
inline Json text(const std::string& data) { return item("text", data); }
inline Json thinking(const std::string& data) { return item("thinking", data); }
inline Json image(const std::string& data) { return item("image", data); }

// A template message; `role` is the upper-case name.
inline Json message(const std::string& role, Json content, Json tool_calls = Json::array(),
                    Json tool_results = Json::array()) {
  // Tool calls and results default to empty arrays rather than null, so a message that sets
  // neither still has both keys.
  return {{"role", role}, {"tool_calls", std::move(tool_calls)}, {"content", std::move(content)},
          {"tool_results", std::move(tool_results)}};
}
inline Json tool_result(int tool_call_id, Json documents) {
  return {{"tool_call_id", tool_call_id}, {"documents", std::move(documents)}};
}
inline Json tool(const std::string& name, const std::string& description, const std::string& json_schema) {
  // The json_schema stays a string inside "definition". The rendered tool entries show it unquoted
  // as "parameters", so the template writes the schema text as given.
  return {{"name", name}, {"definition", {{"description", description}, {"json_schema", json_schema}}}};
}

// The Vorn 3 keys; the defaults are those of a configuration that sets nothing.
struct Vrn3 {
  // Null stands for an absent preamble. The tests treat an empty string as a separate case.
  Json preamble = nullptr;
  Json messages = Json::array();
  Json documents = Json::array();
  Json available_tools = Json::array();
  Json citation_mode = "ON";
  Json safety_mode = nullptr;
  std::optional<bool> reasoning_enabled{};  // "reasoning_options" only when set
  bool skip_preamble = false;
  bool skip_thinking = false;
  std::string response_prefix{};
  Json json_schema = nullptr;
  bool json_mode = false;

  // Every key is written, nulls included, except reasoning_options. That key is added only when
  // reasoning_enabled holds a value, so the template can tell an unset option from false.
  Json context() const {
    Json c = {{"preamble", preamble},           {"messages", messages},
              {"documents", documents},         {"available_tools", available_tools},
              {"citation_mode", citation_mode}, {"safety_mode", safety_mode}};
    if (reasoning_enabled) c["reasoning_options"] = {{"enabled", *reasoning_enabled}};
    c["skip_preamble"] = skip_preamble;
    c["skip_thinking"] = skip_thinking;
    c["response_prefix"] = response_prefix;
    c["json_schema"] = json_schema;
    c["json_mode"] = json_mode;
    return c;
  }
};

// The vrn4 context uses developer and platform instructions and a grounding switch in place of
// preamble, safety, reasoning and the skip flags, and it has no optional key.
struct Vrn4 {
  Json developer_instruction = nullptr;
  Json platform_instruction_override = nullptr;
  Json messages = Json::array();
  Json documents = Json::array();
  Json available_tools = Json::array();
  Json grounding = "ENABLED";
  std::string response_prefix{};
  Json json_schema = nullptr;
  bool json_mode = false;

  Json context() const {
    return {{"developer_instruction", developer_instruction},
            {"platform_instruction_override", platform_instruction_override},
            {"messages", messages},
            {"documents", documents},
            {"available_tools", available_tools},
            {"grounding", grounding},
            {"response_prefix", response_prefix},
            {"json_schema", json_schema},
            {"json_mode", json_mode}};
  }
};

// The function-local static parses the built-in template once, on the first call, and every later
// call renders with that same parsed template.
inline std::string render_vrn3_liquid(const Json& context) {
  static const liquid::Template parsed = liquid::Template::parse(builtin_vrn3_liquid_template());
  return parsed.render(context);
}
inline std::string render_vrn4_liquid(const Json& context) {
  static const liquid::Template parsed = liquid::Template::parse(builtin_vrn4_liquid_template());
  return parsed.render(context);
}

// A prose piece as the templates include it: the file src/templating/prose/<name>.txt without its
// final newline.
inline std::string prose(const std::string& name) {
  // The path is rooted at TAVRIN_TEMPLATING_DIR, which the build must define. Binary mode keeps
  // the bytes as stored.
  std::ifstream in(std::string(TAVRIN_TEMPLATING_DIR) + "/prose/" + name + ".txt", std::ios::binary);
  if (!in) throw std::runtime_error("no prose piece " + name);
  std::stringstream text;
  text << in.rdbuf();
  std::string result = text.str();
  // Only one trailing newline is dropped, so a file ending "x\n\n" yields "x\n".
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

}  // namespace orvane_tavrin::templating::testing
