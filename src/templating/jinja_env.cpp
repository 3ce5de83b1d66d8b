#include "templating/jinja_env.h"

#include <charconv>
#include <cmath>

#include "jinja/renderer.h"
#include "json/json_text.h"
#include "memory/stack_room.h"

namespace orvane_tavrin::templating {
namespace {

using jinja::Value;

[[noreturn]] void cannot_serialize(const std::string& why) { jinja::fail("cannot serialize to JSON: " + why); }

// `text` as a quoted JSON string.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  json::append_escaped(out, text);
  out += '"';
}

// JSON with one space after each separator, as add_spaces_to_json_encoding makes of the compact
// text. `separators` counts the spaces written, so the compact text's length is known.
void write_spaced(std::string& out, const Value& v, std::size_t& separators) {
  switch (v.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Value::Kind::Int: {
      char digits[24];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, v.as_int()).ptr);
      return;
    }
    case Value::Kind::Float:
      if (v.is_wide_unsigned()) {
        out += std::to_string(v.as_wide_unsigned());
        return;
      }
      if (!std::isfinite(v.as_double())) cannot_serialize("number is not finite");
      json::append_shortest_double(out, v.as_double());
      return;
    case Value::Kind::String:
      append_string(out, v.str());
      return;
    // Values cannot nest deeper than jinja::kMaxValueNesting, so the recursion is bounded; a thread
    // with a small stack may still run short first.
    case Value::Kind::List:
    case Value::Kind::Tuple: {
      if (!memory::stack_room()) jinja::fail("value nesting too deep");
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) {
          out += ", ";
          ++separators;
        }
        first = false;
        write_spaced(out, item, separators);
      }
      out += ']';
      return;
    }
    case Value::Kind::Map: {
      if (!memory::stack_room()) jinja::fail("value nesting too deep");
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.map_data().entries) {
        if (!key.is_string()) cannot_serialize(std::string("keys must be strings, not ") + key.type_name());
        if (!first) {
          out += ", ";
          ++separators;
        }
        first = false;
        append_string(out, key.str());
        out += ": ";
        ++separators;
        write_spaced(out, item, separators);
      }
      out += '}';
      return;
    }
    default:
      cannot_serialize(std::string("object of type ") + v.type_name() + " is not serializable");
  }
}

}  // namespace

Value tojson(jinja::Renderer& renderer, const Value& value, jinja::CallArgs& args) {
  if (!args.positional.empty() || !args.keyword.empty()) jinja::fail("tojson: too many arguments (it takes none)");
  std::string spaced;
  spaced.reserve(128);
  std::size_t separators = 0;
  write_spaced(spaced, value, separators);
  // The compact text is charged here, the spaced text when kept.
  renderer.count_work((spaced.size() - separators) / jinja::kTextBytesPerStep);
  renderer.check_size(spaced.size());
  return Value::string(renderer.budget(), std::move(spaced), true);
}

JinjaEnv get_jinja_env(const std::string& name, std::string_view source) {
  jinja::EnvironmentOptions options;
  options.trim_blocks = true;
  options.lstrip_blocks = true;
  options.keep_trailing_newline = false;
  options.limits.max_call_depth = 500;
  jinja::Environment environment(options);
  environment.add_filter("tojson", tojson);
  jinja::Template compiled = environment.compile(name, source);
  return JinjaEnv{std::move(environment), std::move(compiled)};
}

}  // namespace orvane_tavrin::templating
