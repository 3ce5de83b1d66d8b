// The Jinja environment every Jinja render runs in, and the library's own tojson filter.
#pragma once

#include <string>
#include <string_view>

#include "jinja/environment.h"

namespace orvane_tavrin::templating {

// The name every Jinja render compiles its template under. It has no HTML or XML extension, so
// nothing is ever auto-escaped.
inline constexpr std::string_view kJinjaTemplateName = "chat_template.jinja";

struct JinjaEnv {
  jinja::Environment environment;
  jinja::Template chat_template;  // the one template of the environment, compiled from the source
};

// What lstrip_blocks counts as the start of a block tag's line. Prompts count the end of the previous
// tag too; the reference engine, whose output the shared suites and differential cases hold, counts
// only the line's start.
enum class LstripFrom { LineOrTag, Line };

// lstrip_blocks and trim_blocks on, keep_trailing_newline off, lenient undefined values, calls nested
// at most 500 deep, the standard filters, tests and globals plus `tojson`. Throws jinja::TemplateError
// (Syntax) when the source does not compile.
JinjaEnv get_jinja_env(const std::string& name, std::string_view source, LstripFrom lstrip = LstripFrom::LineOrTag);

// Compact JSON of one value, spaced by add_spaces_to_json_encoding, marked safe. Undefined and none
// are null; any argument, or a value JSON cannot hold, is a render error.
jinja::Value tojson(jinja::Renderer& renderer, const jinja::Value& value, jinja::CallArgs& args);

}  // namespace orvane_tavrin::templating
