// The C render configurations, converted onto the renderer's. The template views of the result
// point into the caller's strings (or at the built-in texts), so the result lives no longer than
// the call that passed `options` in.
#pragma once

#include "ffi/tavrin.h"
#include "templating/options.h"

namespace orvane_tavrin::ffi {

// Both fail only with an InternalFault: a template text that is NULL or not valid UTF-8, or a
// NULL required text in the nested records.
templating::RenderVrn3Options convert_vrn3_options(const CRenderVrn3Options& options);
templating::RenderVrn4Options convert_vrn4_options(const CRenderVrn4Options& options);

}  // namespace orvane_tavrin::ffi
