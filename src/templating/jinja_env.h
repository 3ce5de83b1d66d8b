// The Jinja environment every Jinja render runs in, and the library's own tojson filter.
#pragma once

#include <string>
#include <string_view>

#include "jinja/environment.h"

namespace orvane_tavrin::templating {

struct JinjaEnv {
  jinja::Environment environment;
  jinja::Template chat_template;  // the one template of the environment, compiled from the source
};

// lstrip_blocks and trim_blocks on, keep_trailing_newline off, no auto-escaping, the standard filters
// plus `tojson`. Throws jinja::TemplateError (Syntax) when the source does not compile.
JinjaEnv get_jinja_env(const std::string& name, std::string_view source);

// Compact JSON of one value, spaced as add_spaces_to_json_encoding spaces it, marked safe. Undefined and none
// are null; any argument, or a value JSON cannot hold, is a render error.
jinja::Value tojson(jinja::Renderer& renderer, const jinja::Value& value, jinja::CallArgs& args);

}  // namespace orvane_tavrin::templating
