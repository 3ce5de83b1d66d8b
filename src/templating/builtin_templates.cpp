/*
 * Finds embedded template texts by file name with a linear scan. The two templates the renderers
 * need are resolved once each into function-local statics.
 */
#include "templating/builtin_templates.h"

#include <cstdio>
#include <cstdlib>

#include "templating/options.h"

namespace orvane_tavrin::templating {
namespace {

// The build embeds these names; a missing one is a broken build, not a caller's fault.
std::string_view required_template(std::string_view file_name) {
  if (const auto text = builtin_template(file_name)) return *text;
  std::fprintf(stderr, "built-in template %.*s is not embedded\n", static_cast<int>(file_name.size()),
               file_name.data());
  // A required template that is missing means the build is broken, so the process aborts instead
  // of returning an error.
  std::abort();
}

}  // namespace

// The scan returns the first entry whose name matches exactly.
std::optional<std::string_view> builtin_template(std::string_view file_name) {
  for (const BuiltinTemplate& entry : builtin_templates()) {
    if (entry.file_name == file_name) return entry.text;
  }
  return std::nullopt;
}

std::string_view builtin_vrn3_liquid_template() {
  // The lookup runs once, on the first call. C++ makes this static initialization thread-safe.
  static const std::string_view text = required_template("vrn3.liquid");
  return text;
}

std::string_view builtin_vrn4_liquid_template() {
  static const std::string_view text = required_template("vrn4.liquid");
  return text;
}

}  // namespace orvane_tavrin::templating
