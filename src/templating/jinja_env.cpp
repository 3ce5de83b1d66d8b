/*
 * Builds the Jinja environment that chat templates compile in, and the tojson filter it registers.
 * get_jinja_env fixes the whitespace options and a call depth of 500, adds tojson, compiles the
 * source and returns the environment and template together. tojson walks a value through
 * write_json into a spaced TextWriter, charges the renderer's work and size limits, and returns
 * the text as a safe string.
 */
#include "templating/jinja_env.h"

#include <cmath>
#include <cstdint>

#include "jinja/renderer.h"
#include "json/json_text.h"

namespace orvane_tavrin::templating {
namespace {

using jinja::Value;

[[noreturn]] void cannot_serialize(const std::string& why) { jinja::fail("cannot serialize to JSON: " + why); }

[[noreturn]] void fail_too_deep() { jinja::fail_nesting(); }

// Values cannot nest deeper than jinja::kMaxValueNesting, so the recursion is bounded; the calling
// thread's stack may still be too small for it, which the writer checks at each container.
void write_json(json::TextWriter& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None:
      out.null();
      return;
    case Value::Kind::Bool:
      out.boolean(v.as_bool());
      return;
    case Value::Kind::Int:
      out.integer(v.as_int());
      return;
    case Value::Kind::Float:
      // A Float holding a wide unsigned integer is written as an integer, so its digits are not
      // rounded through a double.
      if (v.is_wide_unsigned()) {
        out.integer(v.as_wide_unsigned());
        return;
      }
      // NaN and infinities have no JSON form, so they end the render with an error.
      if (!std::isfinite(v.as_double())) cannot_serialize("number is not finite");
      out.finite_number(v.as_double());
      return;
    case Value::Kind::String:
      out.string(v.str());
      return;
    case Value::Kind::List:
    case Value::Kind::Tuple:
      out.array(v.items(), [&](const Value& item) { write_json(out, item); });
      return;
    case Value::Kind::Map:
      out.object(
          v.map_data().entries,
          [](const auto& entry) -> std::string_view {
            const Value& key = entry.first;
            // A non-string key fails the render rather than being converted to text.
            if (!key.is_string()) cannot_serialize(std::string("keys must be strings, not ") + key.type_name());
            return key.str();
          },
          [&](const auto& entry) { write_json(out, entry.second); });
      return;
    default:
      cannot_serialize(std::string("object of type ") + v.type_name() + " is not serializable");
  }
}

}  // namespace

Value tojson(jinja::Renderer& renderer, const Value& value, jinja::CallArgs& args) {
  if (!args.positional.empty() || !args.keyword.empty()) jinja::fail("tojson: too many arguments (it takes none)");
  std::string spaced;
  spaced.reserve(128);
  json::TextWriter writer(spaced, json::Spacing::Spaced, fail_too_deep);
  write_json(writer, value);
  // The compact text is charged here, the spaced text when kept.
  renderer.count_work((spaced.size() - writer.spaces()) / jinja::kTextBytesPerStep);
  renderer.check_size(spaced.size());
  return Value::string(renderer.budget(), std::move(spaced), true);
}

JinjaEnv get_jinja_env(const std::string& name, std::string_view source, LstripFrom lstrip) {
  jinja::EnvironmentOptions options;
  options.trim_blocks = true;
  options.lstrip_blocks = true;
  // With LineOrTag, lstrip_blocks also strips whitespace that follows a previous tag on the same
  // line. With Line, it strips only at the line's start.
  options.lstrip_after_tags = lstrip == LstripFrom::LineOrTag;
  options.keep_trailing_newline = false;
  options.limits.max_call_depth = 500;
  jinja::Environment environment(options);
  environment.add_filter("tojson", tojson);
  jinja::Template compiled = environment.compile(name, source);
  return JinjaEnv{std::move(environment), std::move(compiled)};
}

}  // namespace orvane_tavrin::templating
