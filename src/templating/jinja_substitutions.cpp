// The context keys the Jinja templates read beside the render's own. Assigning through operator[]
// is the context's insertion rule: an existing key keeps its place and takes the new value.
#include "templating/jinja_vars.h"

namespace orvane_tavrin::templating {
namespace {

using json::Json;

// A copy of what `key` holds now, or null.
Json current(const Json& context, const char* key) {
  const auto it = context.find(key);
  return it == context.end() ? Json() : *it;
}

}  // namespace

void add_jinja_substitutions_common(Json& context, bool json_mode, const std::optional<std::string>& json_schema,
                                    std::optional<ReasoningType> reasoning_type) {
  context["add_generation_prompt"] = true;
  context["bos_token"] = "<BOS_TOKEN>";
  context["regen_tool_call_ids"] = false;
  context["convert_first_system_msg"] = false;
  context["tools"] = current(context, "available_tools");
  if (reasoning_type) context["reasoning"] = *reasoning_type == ReasoningType::Enabled;
  if (json_mode || json_schema) {
    Json format = Json::object();
    format["type"] = "json_object";
    // The caller's text as it is: templates print it, they do not read it.
    if (json_schema) format["schema"] = *json_schema;
    context["response_format"] = std::move(format);
  }
}

void add_jinja_substitutions_vrn3(Json& context, const RenderVrn3Options& options) {
  context["developer_preamble"] = current(context, "preamble");
  // Left out rather than false when off, so a caller's own value stays.
  if (options.citation_quality != CitationQuality::Off) context["enable_citations"] = true;
}

void add_jinja_substitutions_vrn4(Json& context, const RenderVrn4Options& options) {
  context["developer_preamble"] = current(context, "developer_instruction");
  context["enable_citations"] = options.grounding == Grounding::Enabled;
}

}  // namespace orvane_tavrin::templating
