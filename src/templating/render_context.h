// The template context of a render: the caller's additional fields, then the version's own keys (an
// existing key keeps its place and takes the renderer's value), then in Jinja mode the Jinja keys.
#pragma once

#include <cstdint>
#include <vector>

#include "json/json_text.h"
#include "templating/options.h"
#include "templating/template_messages.h"

namespace orvane_tavrin::templating {

// How the conversation's records become the "messages" value.
enum class MessageShape : std::uint8_t { Liquid, Jinja, JinjaVrn5 };

// A context as a render hands it to an engine: JSON, except that the conversation is still records,
// from which each engine builds its own values; `json` holds null under "messages" in their place.
// In the Jinja shapes the records are prepared (prepare_jinja_messages), so building cannot fail, and
// the tools are held once in `tools` for both of their keys, "available_tools" and "tools", which
// hold null in `json`.
struct TemplateContext {
  json::Json json;
  TemplateConversation messages;
  MessageShape shape = MessageShape::Liquid;
  json::Json tools;
};

// Liquid or Jinja shapes by `options.use_jinja`. Throws errors::TavrinError from the conversions.
TemplateContext vrn3_template_context(const RenderVrn3Options& options);

// Jinja shapes when `use_jinja`, with messages in their Vorn 5 form when `vrn5_mode`; the
// configuration's own `use_jinja` and `vrn5_mode` are not read.
TemplateContext vrn4_template_context(const RenderVrn4Options& options, bool use_jinja, bool vrn5_mode);

// The whole context as JSON, as the templates see it.
json::Json whole_context(TemplateContext context);
json::Json vrn3_context(const RenderVrn3Options& options);
json::Json vrn4_context(const RenderVrn4Options& options, bool use_jinja, bool vrn5_mode);

}  // namespace orvane_tavrin::templating
