// Running the two engines on a render's context, with compiled templates kept for reuse in the render
// cache (render_cache.h). Compiled templates are immutable, so every render behaves as if compiled afresh.
#pragma once

#include <string>
#include <string_view>

#include "json/json_text.h"
#include "templating/render_context.h"

namespace orvane_tavrin::templating {

// Liquid steps: parse (a built-in text is parsed once), convert the context, render. Every engine
// failure, including a context integer above 2^63 - 1, throws TavrinError (LiquidTemplate).
std::string render_liquid(std::string_view source, TemplateContext& context);

// Jinja steps: the environment of get_jinja_env under the name "chat_template.jinja", compile, render.
// Every engine failure throws TavrinError (JinjaTemplate) with the engine's message and line.
// `builtin`: `source` is one of the library's own texts, compiled once and kept for the process.
// The values of the render borrow the texts of `context`'s records.
std::string render_jinja(std::string_view source, TemplateContext& context, bool builtin);

}  // namespace orvane_tavrin::templating
