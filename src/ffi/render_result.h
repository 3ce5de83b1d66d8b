// The result record of a C render: the prompt or the error text, built under the fault guard.
#pragma once

#include <string>
#include <string_view>

#include "errors/tavrin_error.h"
#include "ffi/fault_guard.h"
#include "ffi/tavrin.h"

namespace orvane_tavrin::ffi {

// A result holding `error` alone, as UTF-8 (each ill-formed part replaced). `error` must hold no NUL byte.
CRenderResult* render_error_result(std::string_view error);

// A result for the prompt: the prompt itself, or "result contained null bytes" when it holds a
// NUL byte that a C string could not carry.
CRenderResult* render_prompt_result(std::string_view prompt);

// A result for a renderer error: its display text, or "error message contained null bytes".
CRenderResult* renderer_error_result(const errors::TavrinError& error);

// Releases a render result of either kind; NULL is ignored.
void release_render_result(CRenderResult* result) noexcept;

// Runs `convert`, then `render` on what it returns, and builds the result. A TavrinError from the
// render is the renderer's answer; any other failure, in either step or in building the result,
// is an internal fault whose text becomes the error.
template <class Convert, class Render>
CRenderResult* guarded_render(Convert&& convert, Render&& render) noexcept {
  return run_guarded(
      [&] {
        const auto options = convert();
        std::string prompt;
        try {
          prompt = render(options);
        } catch (const errors::TavrinError& error) {
          return renderer_error_result(error);
        }
        return render_prompt_result(prompt);
      },
      [](const std::string& fault) { return render_error_result(std::string_view(fault)); });
}

}  // namespace orvane_tavrin::ffi
