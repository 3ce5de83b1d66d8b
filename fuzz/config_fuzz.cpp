// Reads arbitrary JSON text as a Vorn 3 and as a Vorn 4 render configuration and renders whatever
// reads: with the built-in Liquid templates, or in Jinja mode with the template the input supplies.
// Bad JSON (ParseError), a faulty configuration (ReadError) and a refused render (TavrinError) are
// expected; any other exception, a sanitizer report or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errors/tavrin_error.h"
#include "json/json_text.h"
#include "templating/options.h"
#include "templating/read_error.h"
#include "templating/render.h"

namespace {

namespace json = orvane_tavrin::json;
namespace templating = orvane_tavrin::templating;
using orvane_tavrin::errors::TavrinError;

template <class Render, class Options>
void render_quietly(Render render, const Options& options) {
  try {
    (void)render(options);
  } catch (const TavrinError&) {
  }
}

void read_and_render_vrn3(const json::Json& value) {
  try {
    const templating::RenderVrn3Options options = templating::RenderVrn3Options::deserialize(value);
    render_quietly(templating::render_vrn3, options);
  } catch (const templating::ReadError&) {
  }
}

// The Vorn 5 render reads the same configuration, so it runs on every Vorn 4 one that reads.
void read_and_render_vrn4(const json::Json& value) {
  try {
    const templating::RenderVrn4Options options = templating::RenderVrn4Options::deserialize(value);
    render_quietly(templating::render_vrn4, options);
    render_quietly(templating::render_vrn5, options);
  } catch (const templating::ReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json::Json value;
  try {
    value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const json::ParseError&) {
    return 0;
  }
  read_and_render_vrn3(value);
  read_and_render_vrn4(value);
  return 0;
}
