#include "templating/engines.h"

#include <memory>

#include "errors/tavrin_error.h"
#include "liquid/template.h"
#include "templating/jinja_env.h"
#include "templating/jinja_message_shape.h"
#include "templating/liquid_context.h"
#include "templating/options.h"
#include "templating/render_cache.h"

namespace orvane_tavrin::templating {

std::string render_liquid(std::string_view source, TemplateContext& context) {
  const std::shared_ptr<const liquid::Template> compiled = render_cache().liquid(source);
  liquid::ContextArena arena;  // declared before the values that refer to it
  try {
    return compiled->render(liquid_context(context, arena));
  } catch (const liquid::LiquidError& e) {
    throw errors::TavrinError::liquid_template(e.display());
  }
}

std::string render_jinja(std::string_view source, TemplateContext& context, bool builtin) {
  const std::shared_ptr<const JinjaEnv> env = render_cache().jinja(source, builtin);
  // Built only if the template names the messages.
  const jinja::ContextBuilder messages = [&](jinja::ContextValues& values) {
    JinjaValues out(values);
    return jinja_messages_value(out, context.messages, context.shape == MessageShape::JinjaVrn5);
  };
  // Converted for each key: a template may change one list and not the other.
  const jinja::ContextBuilder tools = [&](jinja::ContextValues& values) { return values.convert(context.tools); };
  const jinja::BuiltValue built[] = {{"messages", &messages}, {"available_tools", &tools}, {"tools", &tools}};
  try {
    return env->chat_template.render(context.json, std::span(built, context.shape == MessageShape::Liquid ? 1 : 3));
  } catch (const jinja::TemplateError& e) {
    throw errors::TavrinError::jinja_template(e.display());
  }
}

}  // namespace orvane_tavrin::templating
