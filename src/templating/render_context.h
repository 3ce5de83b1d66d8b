// The template context of a render: the caller's additional fields, then the version's own keys (an
// existing key keeps its place and takes the renderer's value), then in Jinja mode the Jinja keys.
#pragma once

#include "json/json_text.h"
#include "templating/options.h"

namespace orvane_tavrin::templating {

// Liquid or Jinja shapes by `options.use_jinja`. Throws errors::TavrinError from the conversions.
json::Json vrn3_context(const RenderVrn3Options& options);

// Jinja shapes when `use_jinja`, with messages in their Vorn 5 form when `vrn5_mode`; the
// configuration's own `use_jinja` and `vrn5_mode` are not read.
json::Json vrn4_context(const RenderVrn4Options& options, bool use_jinja, bool vrn5_mode);

}  // namespace orvane_tavrin::templating
