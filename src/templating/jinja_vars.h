// The Jinja shapes of messages, tools and documents, and the extra context keys of Jinja renders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/json_text.h"
#include "templating/options.h"

namespace orvane_tavrin::templating {

struct JinjaVars {
  json::Json messages = json::Json::array();
  json::Json tools = json::Json::array();
  json::Json documents = json::Json::array();
};

// Throws errors::TavrinError. `template_messages` is the result of messages_to_template.
JinjaVars get_jinja_vars(const json::Json& template_messages, const std::vector<Tool>& tools,
                         const std::vector<json::Json>& documents, const SpecialTokenMap& tokens, bool vrn5_mode);

// Insert keys under the context rule: an existing key keeps its place and takes the new value.
void add_jinja_substitutions_common(json::Json& context, bool json_mode, const std::optional<std::string>& json_schema,
                                    std::optional<ReasoningType> reasoning_type);
void add_jinja_substitutions_vrn3(json::Json& context, const RenderVrn3Options& options);
void add_jinja_substitutions_vrn4(json::Json& context, const RenderVrn4Options& options);

}  // namespace orvane_tavrin::templating
