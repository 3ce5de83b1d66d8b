// The engine's public face: an environment with options and extra filters compiles named templates,
// and a compiled template renders against a JSON object.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "jinja/ast.h"
#include "jinja/builtins.h"
#include "jinja/context_values.h"
#include "jinja/error.h"
#include "jinja/limits.h"
#include "jinja/value.h"
#include "json/json_text.h"

namespace orvane_tavrin::jinja {

struct EnvironmentOptions {
  bool trim_blocks = false;
  bool lstrip_blocks = false;
  // With lstrip_blocks: the blanks before a block tag or comment go also when nothing but them follows
  // the previous tag on the line, not only when they start the line.
  bool lstrip_after_tags = false;
  bool keep_trailing_newline = false;
  RenderLimits limits;
};

class Template {
 public:
  const std::string& name() const { return name_; }
  // Renders against `context` (an object; its keys become template variables, in their order).
  // Throws TemplateError (Render) naming the template and the line that failed.
  std::string render(const json::Json& context) const;
  // The same, except that the first entry under `built_key` takes the value `build` makes, asked only
  // if the template names that key. Its values are kept by the ContextValues it is handed.
  std::string render(const json::Json& context, std::string_view built_key, const ContextBuilder& build) const;
  // The same for each of `built` (at most kMaxBuiltValues), by its own key.
  std::string render(const json::Json& context, std::span<const BuiltValue> built) const;

 private:
  friend class Environment;
  std::string name_;
  std::shared_ptr<const Builtins> builtins_;
  std::shared_ptr<const Program> program_;
  RenderLimits limits_;
};

class Environment {
 public:
  explicit Environment(EnvironmentOptions options = {});

  // Adds or replaces a filter for templates compiled afterwards.
  void add_filter(const std::string& name, FilterFn filter);
  // Throws TemplateError (Syntax) with the template name and line.
  Template compile(std::string name, std::string_view source) const;
  const EnvironmentOptions& options() const { return options_; }

 private:
  EnvironmentOptions options_;
  std::shared_ptr<Builtins> builtins_;
};

}  // namespace orvane_tavrin::jinja
