#include "templating/render_context.h"

#include <memory>
#include <utility>

#include "errors/tavrin_error.h"
#include "templating/escaping.h"
#include "templating/jinja_message_shape.h"
#include "templating/jinja_vars.h"
#include "templating/message_shape.h"
#include "templating/render_cache.h"
#include "templating/template_messages.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;
using json::Json;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

template <class E>
Json optional_name(const std::optional<E>& value) {
  return value ? Json(std::string(context_name(*value))) : Json(nullptr);
}

// The variables both versions convert; in Jinja mode they take the Jinja shapes. The messages stay
// records, for the engine to build its values from.
struct ConvertedVars {
  TemplateConversation messages;
  MessageShape shape = MessageShape::Liquid;
  Json documents;
  Json tools;
};

ConvertedVars convert_vars(const std::vector<Message>& messages, const std::vector<json::Json>& documents,
                           const std::vector<Tool>& tools, const SpecialTokenMap& tokens, bool use_jinja,
                           bool vrn5_mode) {
  ConvertedVars vars;
  const std::shared_ptr<const TokenEscaper> held = render_cache().escaper(tokens);
  const TokenEscaper& escaper = *held;  // indexed once for every text of the render
  if (!use_jinja) {
    vars.tools = tools_to_template(tools);
    vars.messages = convert_messages(messages, !documents.empty(), escaper);
    vars.documents = docs_to_template(documents, escaper);
    return vars;
  }
  // The Liquid shapes of tools and documents are not read in Jinja mode, and their conversion can fail
  // only where writing JSON into memory fails, so Jinja mode skips them. Its messages are built from the
  // template message records: what get_jinja_vars would make of their Liquid shape.
  vars.messages = convert_messages(messages, !documents.empty(), escaper);
  prepare_jinja_messages(vars.messages, vrn5_mode);
  vars.shape = vrn5_mode ? MessageShape::JinjaVrn5 : MessageShape::Jinja;
  vars.tools = tools_to_jinja(tools);
  vars.documents = docs_to_template_jinja(documents, escaper);
  return vars;
}

// The keys a version and the Jinja substitutions add at most.
constexpr std::size_t kOwnKeys = 24;

// ordered_json's operator[] keeps an existing key where it stands, which is the insertion rule.
// Room for the render's own keys is made first: the entries are pairs with a const key, so a growing
// object copies its values, the converted conversation among them, rather than moving them.
Json context_from(const Json& additional_template_fields) {
  Json context = Json::object();
  auto& entries = context.get_ref<Json::object_t&>();
  if (additional_template_fields.is_object()) {
    const auto& fields = additional_template_fields.get_ref<const Json::object_t&>();
    entries.reserve(fields.size() + kOwnKeys);
    for (const auto& entry : fields) entries.push_back(entry);  // as they are, a repeated key too
  } else {
    entries.reserve(kOwnKeys);
  }
  return context;
}

// In the Jinja shapes the tools wait in `context.tools` for both of their keys; the Jinja substitutions
// copy null for "tools" then.
void place_tools(TemplateContext& context, Json tools) {
  if (context.shape == MessageShape::Liquid) {
    context.json["available_tools"] = std::move(tools);
  } else {
    context.json["available_tools"] = nullptr;
    context.tools = std::move(tools);
  }
}

}  // namespace

TemplateContext vrn3_template_context(const RenderVrn3Options& options) {
  // Converting the tools comes first in principle, but it fails only where writing JSON into memory
  // fails, so checking for multipart items first reports the same errors.
  for (const Message& message : options.messages) {
    for (const Content& item : message.content) {
      if (item.type == ContentType::Multipart) {
        throw TavrinError::template_validation("multipart content type is not supported for vorn 3");
      }
    }
  }
  ConvertedVars vars = convert_vars(options.messages, options.documents, options.available_tools,
                                    options.escaped_special_tokens, options.use_jinja, false);
  TemplateContext out{context_from(options.additional_template_fields), std::move(vars.messages), vars.shape, {}};
  Json& context = out.json;
  context["preamble"] = optional_text(options.dev_instruction);
  context["messages"] = nullptr;  // the records' values go here
  context["documents"] = std::move(vars.documents);
  place_tools(out, std::move(vars.tools));
  context["citation_mode"] = optional_name(options.citation_quality);
  context["safety_mode"] = optional_name(options.safety_mode);
  if (options.reasoning_type) {
    context["reasoning_options"] = Json{{"enabled", *options.reasoning_type == ReasoningType::Enabled}};
  }
  context["skip_preamble"] = options.skip_preamble;
  context["skip_thinking"] = options.reasoning_type == ReasoningType::Disabled;
  context["response_prefix"] = options.response_prefix.value_or("");
  context["json_schema"] = optional_text(options.json_schema);
  context["json_mode"] = options.json_mode;
  if (options.use_jinja) {
    add_jinja_substitutions_common(context, options.json_mode, options.json_schema, options.reasoning_type);
    add_jinja_substitutions_vrn3(context, options);
  }
  return out;
}

TemplateContext vrn4_template_context(const RenderVrn4Options& options, bool use_jinja, bool vrn5_mode) {
  ConvertedVars vars = convert_vars(options.messages, options.documents, options.available_tools,
                                    options.escaped_special_tokens, use_jinja, vrn5_mode);
  TemplateContext out{context_from(options.additional_template_fields), std::move(vars.messages), vars.shape, {}};
  Json& context = out.json;
  context["developer_instruction"] = optional_text(options.dev_instruction);
  context["platform_instruction_override"] = optional_text(options.platform_instruction);
  context["messages"] = nullptr;  // the records' values go here
  context["documents"] = std::move(vars.documents);
  place_tools(out, std::move(vars.tools));
  context["grounding"] = optional_name(options.grounding);
  context["response_prefix"] = options.response_prefix.value_or("");
  context["json_schema"] = optional_text(options.json_schema);
  context["json_mode"] = options.json_mode;
  if (use_jinja) {
    add_jinja_substitutions_common(context, options.json_mode, options.json_schema, options.reasoning_type);
    add_jinja_substitutions_vrn4(context, options);
  }
  return out;
}

Json whole_context(TemplateContext context) {
  if (context.shape != MessageShape::Liquid) {
    context.json["tools"] = context.tools;
    context.json["available_tools"] = std::move(context.tools);
  }
  JsonValues out;
  context.json["messages"] = context.shape == MessageShape::Liquid
                                 ? template_messages_value(out, context.messages)
                                 : jinja_messages_value(out, context.messages, context.shape == MessageShape::JinjaVrn5);
  return std::move(context.json);
}

Json vrn3_context(const RenderVrn3Options& options) { return whole_context(vrn3_template_context(options)); }

Json vrn4_context(const RenderVrn4Options& options, bool use_jinja, bool vrn5_mode) {
  return whole_context(vrn4_template_context(options, use_jinja, vrn5_mode));
}

}  // namespace orvane_tavrin::templating
