// The reference for the C render program: what the C++ entry points render for a configuration
// given as JSON text, read by the configuration reader as the Python face reads a dict.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "errors/tavrin_error.h"
#include "json/json_text.h"
#include "templating/options.h"
#include "templating/render.h"

namespace templating = orvane_tavrin::templating;

namespace {

std::string render(int version, const orvane_tavrin::json::Json& config) {
  switch (version) {
    case 3: return templating::render_vrn3(templating::RenderVrn3Options::deserialize(config));
    case 4: return templating::render_vrn4(templating::RenderVrn4Options::deserialize(config));
    case 5: return templating::render_vrn5(templating::RenderVrn4Options::deserialize(config));
    default: return "reference failed: no Vorn " + std::to_string(version);
  }
}

}  // namespace

// The prompt, "error: " and the renderer's error text, or "reference failed: " and why; a
// malloc'd copy that the caller frees.
extern "C" char* reference_render(int version, const char* config) {
  std::string out;
  try {
    out = render(version, orvane_tavrin::json::parse(config));
  } catch (const orvane_tavrin::errors::TavrinError& error) {
    out = "error: " + error.display();
  } catch (const std::exception& fault) {
    out = std::string("reference failed: ") + fault.what();
  }
  char* copy = static_cast<char*>(std::malloc(out.size() + 1));
  if (copy == nullptr) std::abort();
  std::memcpy(copy, out.c_str(), out.size() + 1);
  return copy;
}
