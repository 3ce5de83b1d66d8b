#include "ffi/render_result.h"

#include "ffi/c_text.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::ffi {
namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

CRenderResult* render_error_result(std::string_view error) {
  // A message may quote input cut in the middle of a character (the JSON reader's "last read: "
  // does); text handed out is UTF-8.
  return new CRenderResult{nullptr, copy_text(utf8::decode_lossy(error), "error text")};
}

CRenderResult* render_prompt_result(std::string_view prompt) {
  if (holds_nul(prompt)) return render_error_result("result contained null bytes");
  return new CRenderResult{copy_text(prompt, "prompt"), nullptr};
}

CRenderResult* renderer_error_result(const errors::TavrinError& error) {
  if (holds_nul(error.display())) return render_error_result("error message contained null bytes");
  return render_error_result(std::string_view(error.display()));
}

void release_render_result(CRenderResult* result) noexcept {
  if (result == nullptr) return;
  release_text(result->result);
  release_text(result->error);
  delete result;
}

}  // namespace orvane_tavrin::ffi
