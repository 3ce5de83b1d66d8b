// A render's context as Liquid values, built for the engine rather than read back from JSON.
#pragma once

#include "liquid/json_convert.h"
#include "liquid/value.h"
#include "templating/render_context.h"

namespace orvane_tavrin::templating {

// The JSON part converted and, in the place of "messages", the Liquid shape built from the records,
// which are moved out. The values refer to `context.json` and `arena`, which must outlive them.
// Throws liquid::LiquidError for what the engine cannot hold (an integer above 2^63 - 1, too deep
// a nesting).
liquid::Value liquid_context(TemplateContext& context, liquid::ContextArena& arena);

}  // namespace orvane_tavrin::templating
