/*
 * Builds a render's Liquid context from its JSON object. Each field is converted under the
 * engine's data-depth limit, except the first "messages" field, whose value is replaced by the
 * Liquid shape built from the template message records, which moves their texts out.
 */
#include "templating/liquid_context.h"

#include <string_view>
#include <utility>

#include "liquid/render_limits.h"
#include "templating/message_shape.h"
#include "templating/value_builders.h"

namespace orvane_tavrin::templating {

liquid::Value liquid_context(TemplateContext& context, liquid::ContextArena& arena) {
  constexpr std::string_view kMessages = "messages";
  const int max_depth = liquid::RenderLimits{}.max_data_depth;
  LiquidValues out(arena);
  const auto& fields = context.json.get_ref<const json::Json::object_t&>();
  LiquidValues::Entries entries = out.entries(fields.size());
  bool placed = false;
  for (const auto& [key, value] : fields) {
    // The first "messages" entry is the one the render's own value went into.
    if (!placed && key == kMessages) {
      placed = true;
      out.add(entries, key, template_messages_value(out, context.messages));
      continue;
    }
    // A later field also named "messages" is converted from its JSON value like any other field.
    out.add(entries, key, liquid::value_from_json(value, max_depth, arena, 1));
  }
  return out.object(std::move(entries));
}

}  // namespace orvane_tavrin::templating
