// Contexts for the built-in Jinja templates, built from a configuration and its template messages
// the way the render entry points build them (the Jinja shapes come from get_jinja_vars), and the
// Liquid context of the same configuration, for comparing the two engines' templates.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jinja/environment.h"
#include "templating/builtin_templates.h"
#include "templating/enums.h"
#include "templating/jinja_env.h"
#include "templating/jinja_vars.h"
#include "templating/json_text.h"
#include "templating/template_vars.h"
#include "tests/templating/liquid_template_fixtures.h"

namespace orvane_tavrin::templating::testing {

inline std::string spaced(const Json& value) {
  return add_spaces_to_json_encoding(json::write_compact(value));
}

// A tool-call text of a template message, as the message conversion writes it.
inline std::string call_text(int index, const std::string& name, const Json& parameters) {
  return spaced(
      Json{{"tool_call_id", std::to_string(index)}, {"tool_name", name}, {"parameters", parameters}});
}

// The template message that gathers a run of tool messages: one (id, documents) entry per answered call.
inline Json tool_run(const std::vector<std::pair<int, std::vector<Json>>>& results) {
  Json entries = Json::array();
  for (const auto& [id, documents] : results) {
    Json texts = Json::array();
    for (const Json& document : documents) texts.push_back(spaced(document));
    entries.push_back(tool_result(id, std::move(texts)));
  }
  return message("TOOL", Json::array(), Json::array(), std::move(entries));
}

inline Tool make_tool(std::string name, std::string description, Json parameters) {
  return Tool{std::move(name), std::move(description), std::move(parameters)};
}

inline Json null_or(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

template <typename Enum>
Json name_or_null(const std::optional<Enum>& value) {
  return value ? Json(std::string(context_name(*value))) : Json(nullptr);
}

// The configuration fields that reach the templates, each with a default, so that tests can name only
// the fields they set.
struct Vrn3Config {
  std::optional<std::string> dev_instruction{};
  std::vector<Json> documents{};
  std::vector<Tool> available_tools{};
  std::optional<SafetyMode> safety_mode{};
  std::optional<CitationQuality> citation_quality = CitationQuality::On;
  std::optional<ReasoningType> reasoning_type{};
  bool skip_preamble = false;
  std::optional<std::string> response_prefix{};
  std::optional<std::string> json_schema{};
  bool json_mode = false;
  Json additional_template_fields = Json::object();

  RenderVrn3Options options() const {
    RenderVrn3Options o;
    o.dev_instruction = dev_instruction;
    o.documents = documents;
    o.available_tools = available_tools;
    o.safety_mode = safety_mode;
    o.citation_quality = citation_quality;
    o.reasoning_type = reasoning_type;
    o.skip_preamble = skip_preamble;
    o.response_prefix = response_prefix;
    o.json_schema = json_schema;
    o.json_mode = json_mode;
    o.additional_template_fields = additional_template_fields;
    return o;
  }
};

struct Vrn4Config {
  std::optional<std::string> dev_instruction{};
  std::optional<std::string> platform_instruction{};
  std::vector<Json> documents{};
  std::vector<Tool> available_tools{};
  std::optional<Grounding> grounding = Grounding::Enabled;
  std::optional<ReasoningType> reasoning_type{};
  std::optional<std::string> response_prefix{};
  std::optional<std::string> json_schema{};
  bool json_mode = false;
  Json additional_template_fields = Json::object();
  bool vrn5_mode = false;

  RenderVrn4Options options() const {
    RenderVrn4Options o;
    o.dev_instruction = dev_instruction;
    o.platform_instruction = platform_instruction;
    o.documents = documents;
    o.available_tools = available_tools;
    o.grounding = grounding;
    o.reasoning_type = reasoning_type;
    o.response_prefix = response_prefix;
    o.json_schema = json_schema;
    o.json_mode = json_mode;
    o.additional_template_fields = additional_template_fields;
    o.vrn5_mode = vrn5_mode;
    return o;
  }
};

inline Json vrn3_jinja_context(const Vrn3Config& config, const Json& template_messages) {
  const RenderVrn3Options o = config.options();
  const JinjaVars vars =
      get_jinja_vars(template_messages, o.available_tools, o.documents, o.escaped_special_tokens, false);
  Json c = o.additional_template_fields;
  c["preamble"] = null_or(o.dev_instruction);
  c["messages"] = vars.messages;
  c["documents"] = vars.documents;
  c["available_tools"] = vars.tools;
  c["citation_mode"] = name_or_null(o.citation_quality);
  c["safety_mode"] = name_or_null(o.safety_mode);
  if (o.reasoning_type) c["reasoning_options"] = {{"enabled", *o.reasoning_type == ReasoningType::Enabled}};
  c["skip_preamble"] = o.skip_preamble;
  c["skip_thinking"] = o.reasoning_type == ReasoningType::Disabled;
  c["response_prefix"] = o.response_prefix.value_or("");
  c["json_schema"] = null_or(o.json_schema);
  c["json_mode"] = o.json_mode;
  add_jinja_substitutions_common(c, o.json_mode, o.json_schema, o.reasoning_type);
  add_jinja_substitutions_vrn3(c, o);
  return c;
}

// Vorn 5 renders pass the configuration with vrn5_mode set.
inline Json vrn4_jinja_context(const Vrn4Config& config, const Json& template_messages) {
  const RenderVrn4Options o = config.options();
  const JinjaVars vars = get_jinja_vars(template_messages, o.available_tools, o.documents,
                                        o.escaped_special_tokens, o.vrn5_mode);
  Json c = o.additional_template_fields;
  c["developer_instruction"] = null_or(o.dev_instruction);
  c["platform_instruction_override"] = null_or(o.platform_instruction);
  c["messages"] = vars.messages;
  c["documents"] = vars.documents;
  c["available_tools"] = vars.tools;
  c["grounding"] = name_or_null(o.grounding);
  c["response_prefix"] = o.response_prefix.value_or("");
  c["json_schema"] = null_or(o.json_schema);
  c["json_mode"] = o.json_mode;
  add_jinja_substitutions_common(c, o.json_mode, o.json_schema, o.reasoning_type);
  add_jinja_substitutions_vrn4(c, o);
  return c;
}

// The Liquid tool list of the configured tools.
inline Json liquid_tools(const std::vector<Tool>& tools) {
  Json list = Json::array();
  for (const Tool& t : tools) {
    list.push_back(tool(json_escape_string(t.name), json_escape_string(t.description), spaced(t.parameters)));
  }
  return list;
}

inline Json vrn3_liquid_context(const Vrn3Config& o, const Json& template_messages) {
  Vrn3 keys{.preamble = null_or(o.dev_instruction),
            .messages = template_messages,
            .documents = docs_to_template(o.documents, SpecialTokenMap{}),
            .available_tools = liquid_tools(o.available_tools),
            .citation_mode = name_or_null(o.citation_quality),
            .safety_mode = name_or_null(o.safety_mode),
            .skip_preamble = o.skip_preamble,
            .skip_thinking = o.reasoning_type == ReasoningType::Disabled,
            .response_prefix = o.response_prefix.value_or(""),
            .json_schema = null_or(o.json_schema),
            .json_mode = o.json_mode};
  if (o.reasoning_type) keys.reasoning_enabled = *o.reasoning_type == ReasoningType::Enabled;
  return keys.context();
}

inline Json vrn4_liquid_context(const Vrn4Config& o, const Json& template_messages) {
  return Vrn4{.developer_instruction = null_or(o.dev_instruction),
              .platform_instruction_override = null_or(o.platform_instruction),
              .messages = template_messages,
              .documents = docs_to_template(o.documents, SpecialTokenMap{}),
              .available_tools = liquid_tools(o.available_tools),
              .grounding = name_or_null(o.grounding),
              .response_prefix = o.response_prefix.value_or(""),
              .json_schema = null_or(o.json_schema),
              .json_mode = o.json_mode}
      .context();
}

inline std::string builtin_text(std::string_view file_name) {
  const auto text = builtin_template(file_name);
  if (!text) throw std::runtime_error("no built-in template " + std::string(file_name));
  return std::string(*text);
}

inline std::string render_jinja(std::string_view file_name, const Json& context) {
  return get_jinja_env("chat_template.jinja", builtin_text(file_name)).chat_template.render(context);
}

}  // namespace orvane_tavrin::templating::testing
