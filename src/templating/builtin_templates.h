// The template texts built into the library: every src/templating/templates/*.liquid and *.jinja,
// with its include markers expanded at build time (cmake/EmbedTemplates.cmake).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace orvane_tavrin::templating {

struct BuiltinTemplate {
  std::string_view file_name;  // e.g. "vrn3.liquid"
  std::string_view text;
};

// All of them, in file-name order. The texts are static data: the views never dangle.
std::span<const BuiltinTemplate> builtin_templates();

// The text embedded from `file_name`, or nothing when no template has that name.
std::optional<std::string_view> builtin_template(std::string_view file_name);

}  // namespace orvane_tavrin::templating
