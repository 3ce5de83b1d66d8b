// Render configurations written as JSON, read the way the faces read them and rendered through the
// entry points; and the turns of a rendered prompt.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_text.h"
#include "templating/options.h"
#include "templating/render.h"

namespace orvane_tavrin::templating::config_json {

using json::Json;

// Content items, messages, tool calls and tools in their configuration form.
inline Json text(std::string t) { return {{"type", "text"}, {"text", std::move(t)}}; }
inline Json thinking(std::string t) { return {{"type", "thinking"}, {"thinking", std::move(t)}}; }
inline Json image(std::string placeholder) {
  return {{"type", "image"}, {"image", {{"template_placeholder", std::move(placeholder)}}}};
}
inline Json document(Json d) { return {{"type", "document"}, {"document", std::move(d)}}; }
inline Json multipart(Json parts) { return {{"type", "multipart"}, {"multipart", std::move(parts)}}; }

inline Json message(std::string role, Json content, Json tool_calls = Json::array()) {
  Json m = {{"role", std::move(role)}, {"content", std::move(content)}};
  if (!tool_calls.empty()) m["tool_calls"] = std::move(tool_calls);
  return m;
}
inline Json tool_message(std::string tool_call_id, Json content) {
  return {{"role", "tool"}, {"content", std::move(content)}, {"tool_call_id", std::move(tool_call_id)}};
}
// `parameters` is the JSON text the caller hands in, unparsed.
inline Json tool_call(std::string id, std::string name, std::string parameters) {
  return {{"id", std::move(id)}, {"name", std::move(name)}, {"parameters", std::move(parameters)}};
}
inline Json tool(std::string name, std::string description, Json parameters) {
  return {{"name", std::move(name)}, {"description", std::move(description)}, {"parameters", std::move(parameters)}};
}

enum class Version { Vrn3, Vrn4, Vrn5 };

inline const char* version_name(Version v) {
  return v == Version::Vrn3 ? "vorn 3" : v == Version::Vrn4 ? "vorn 4" : "vorn 5";
}

// The template views of a read configuration point into `config`, which lives through the call.
inline std::string render(Version version, const Json& config) {
  if (version == Version::Vrn3) return render_vrn3(RenderVrn3Options::deserialize(config));
  if (version == Version::Vrn5) return render_vrn5(RenderVrn4Options::deserialize(config));
  return render_vrn4(RenderVrn4Options::deserialize(config));
}

inline const std::string kTurn = "<|START_OF_TURN_TOKEN|>";
inline const std::string kEnd = "<|END_OF_TURN_TOKEN|>";

// The prompt cut at its turn openers: every turn from its opener through its closer, the last one
// (the generation prompt) open. What precedes the first opener is not a turn.
inline std::vector<std::string> turns_of(std::string_view prompt) {
  std::vector<std::string> turns;
  for (std::size_t start = prompt.find(kTurn); start != std::string_view::npos;) {
    const std::size_t end = prompt.find(kEnd, start);
    const std::size_t stop = end == std::string_view::npos ? prompt.size() : end + kEnd.size();
    turns.emplace_back(prompt.substr(start, stop - start));
    start = prompt.find(kTurn, stop);
  }
  return turns;
}

}  // namespace orvane_tavrin::templating::config_json
