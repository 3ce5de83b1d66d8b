/*
 * Compiles template source into Templates and renders them, over one table of standard filters and
 * tests shared by every environment. compile lexes with the environment's options and parses
 * against its current table. The Template then shares ownership of that table and of the parsed
 * program. Each render builds a fresh Renderer, so one Template can render any number of times.
 */
#include "jinja/environment.h"

#include "jinja/lexer.h"
#include "jinja/parser.h"
#include "jinja/renderer.h"

namespace orvane_tavrin::jinja {
namespace {

const Builtins& standard_builtins() {
  // Built once, on first use, and kept for the rest of the program; each environment's own table
  // points at it as its base.
  static const Builtins builtins = [] {
    Builtins b;
    add_standard_filters(b);
    add_standard_tests(b);
    return b;
  }();
  return builtins;
}

}  // namespace

Environment::Environment(EnvironmentOptions options) : options_(options), builtins_(std::make_shared<Builtins>()) {
  builtins_->base = &standard_builtins();
}

void Environment::add_filter(const std::string& name, FilterFn filter) {
  // Templates already compiled keep the table they were resolved against.
  if (builtins_.use_count() > 1) builtins_ = std::make_shared<Builtins>(*builtins_);
  builtins_->filters[name] = std::move(filter);
}

Template Environment::compile(std::string name, std::string_view source) const {
  LexOptions lex;
  lex.trim_blocks = options_.trim_blocks;
  lex.lstrip_blocks = options_.lstrip_blocks;
  lex.lstrip_after_tags = options_.lstrip_after_tags;
  lex.keep_trailing_newline = options_.keep_trailing_newline;
  const auto tokens = tokenize(source, lex, name);
  Template t;
  t.program_ = parse(tokens->tokens, *builtins_, name);
  t.name_ = std::move(name);
  t.builtins_ = builtins_;
  t.limits_ = options_.limits;
  return t;
}

std::string Template::render(const json::Json& context) const {
  Renderer renderer(*builtins_, name_, limits_);
  return renderer.render(*program_, context);
}

std::string Template::render(const json::Json& context, std::string_view built_key, const ContextBuilder& build) const {
  // A single built value becomes a span of one, so both overloads take the same rendering path.
  const BuiltValue built[] = {{built_key, &build}};
  return render(context, built);
}

std::string Template::render(const json::Json& context, std::span<const BuiltValue> built) const {
  Renderer renderer(*builtins_, name_, limits_);
  return renderer.render(*program_, context, built);
}

}  // namespace orvane_tavrin::jinja
