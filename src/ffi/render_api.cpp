// The render functions of the C face.
#include "ffi/render_options.h"
#include "ffi/render_result.h"
#include "ffi/tavrin.h"
#include "templating/render.h"

namespace ffi = orvane_tavrin::ffi;
namespace templating = orvane_tavrin::templating;

extern "C" {

// A NULL options pointer still yields a result record carrying the error, freed like any other
// with tavrin_render_result_free.
CRenderResult* tavrin_render_vrn3(const CRenderVrn3Options* options) noexcept {
  if (options == nullptr) return ffi::render_error_result("null options pointer");
  // Conversion runs inside the guard, so a NULL required text or an invalid template becomes an
  // error result; the converted options borrow caller strings and live only within this call.
  return ffi::guarded_render([&] { return ffi::convert_vrn3_options(*options); },
                             [](const templating::RenderVrn3Options& converted) { return templating::render_vrn3(converted); });
}

CRenderResult* tavrin_render_vrn4(const CRenderVrn4Options* options) noexcept {
  if (options == nullptr) return ffi::render_error_result("null options pointer");
  return ffi::guarded_render([&] { return ffi::convert_vrn4_options(*options); },
                             [](const templating::RenderVrn4Options& converted) { return templating::render_vrn4(converted); });
}

CRenderResult* tavrin_render_vrn5(const CRenderVrn4Options* options) noexcept {
  if (options == nullptr) return ffi::render_error_result("null options pointer");
  // Vorn 5 reuses the Vorn 4 record and conversion, which keeps template_jinja even without
  // use_jinja; only the render call differs.
  return ffi::guarded_render([&] { return ffi::convert_vrn4_options(*options); },
                             [](const templating::RenderVrn4Options& converted) { return templating::render_vrn5(converted); });
}

void tavrin_render_result_free(CRenderResult* result) noexcept { ffi::release_render_result(result); }

}  // extern "C"
