/*
 * Parses a template into a body whose names are given slots, and renders it by converting the JSON
 * context into engine values and walking the body with an Evaluator over a fresh RenderContext
 * that writes into one string. The parsed form is shared and never changed by a render; the try_
 * wrappers turn a thrown LiquidError into a Result.
 */
#include "liquid/template.h"

#include "liquid/ast.h"
#include "liquid/evaluator.h"
#include "liquid/json_convert.h"
#include "liquid/name_slots.h"
#include "liquid/parser.h"
#include "liquid/render_context.h"

namespace orvane_tavrin::liquid {

Template Template::parse(std::string_view source) {
  auto parsed = std::make_shared<ParsedTemplate>();
  parsed->body = parse_template(source);
  assign_slots(parsed->body, parsed->names);
  return Template(std::move(parsed));
}

std::string Template::render(const json::Json& context, const RenderLimits& limits) const {
  // Null is let through and converted like any other value; every other non-object is refused
  // before any conversion work.
  if (!context.is_object() && !context.is_null()) {
    throw LiquidError(ErrorKind::Data, 0, "the render context must be a JSON object");
  }
  // The context outlives the render, so its strings are lent rather than copied; the arena outlives
  // every value of the render too.
  ContextArena arena;
  return render(value_from_json(context, limits.max_data_depth, arena), limits);
}

std::string Template::render(const Value& context, const RenderLimits& limits) const {
  RenderContext ctx(context, limits, parsed_->names);
  Evaluator evaluator(ctx);
  std::string out;
  evaluator.render(parsed_->body, out);
  return out;
}

Result<Template> try_parse(std::string_view source) {
  try {
    return Template::parse(source);
  } catch (const LiquidError& e) {
    return e;
  }
}

Result<std::string> try_render(const Template& tmpl, const json::Json& context,
                               const RenderLimits& limits) {
  try {
    return tmpl.render(context, limits);
  } catch (const LiquidError& e) {
    return e;
  }
}

Value to_value(const json::Json& json, const RenderLimits& limits) {
  return value_from_json(json, limits.max_data_depth);
}

}  // namespace orvane_tavrin::liquid
