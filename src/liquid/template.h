// The engine's interface: parse a template once, render it as often as needed against a JSON
// object. Failures are LiquidError, thrown by parse/render or returned by try_parse/try_render.
//
//   auto t = liquid::Template::parse("Hello {{ name | upcase }}");
//   std::string text = t.render(json::Json{{"name", "ada"}});  // "Hello ADA"
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/json_text.h"
#include "liquid/error.h"
#include "liquid/render_limits.h"
#include "liquid/value.h"

namespace orvane_tavrin::liquid {

struct ParsedTemplate;

class Template {
 public:
  // Raises LiquidError (ErrorKind::Syntax) carrying the line of the fault.
  static Template parse(std::string_view source);

  // Renders against `context`, a JSON object (null counts as an empty one). Raises LiquidError:
  // ErrorKind::Data when the context cannot be converted (an integer above 2^63 - 1, say),
  // ErrorKind::Render with the line of the failing node otherwise. A template is immutable, so
  // several threads may render it at once.
  std::string render(const json::Json& context, const RenderLimits& limits = {}) const;
  // The same against an already converted context (an object or nil).
  std::string render(const Value& context, const RenderLimits& limits = {}) const;

 private:
  explicit Template(std::shared_ptr<const ParsedTemplate> parsed) : parsed_(std::move(parsed)) {}
  std::shared_ptr<const ParsedTemplate> parsed_;
};

// A value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : data_(std::move(value)) {}
  Result(LiquidError error) : data_(std::move(error)) {}
  bool ok() const { return data_.index() == 0; }
  const T& value() const { return std::get<0>(data_); }
  T& value() { return std::get<0>(data_); }
  const LiquidError& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, LiquidError> data_;
};

Result<Template> try_parse(std::string_view source);
Result<std::string> try_render(const Template& tmpl, const json::Json& context,
                               const RenderLimits& limits = {});

// Converts a JSON value to an engine value; raises LiquidError (ErrorKind::Data).
Value to_value(const json::Json& json, const RenderLimits& limits = {});

}  // namespace orvane_tavrin::liquid
