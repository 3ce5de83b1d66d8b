/*
 * Parses and compiles templates and builds token escapers, handing each out as a shared object.
 * The library's built-in templates are kept until reset, while a caller's Jinja texts and token
 * maps go to the recent-value stores. The two helpers turn parse and compile failures into
 * TavrinError, so every entry point throws that one kind. The mutex guards only the built-in slots
 * and map, and parsing runs outside it. In a race, the first result stored wins and every caller
 * returns that one.
 */
#include "templating/render_cache.h"

#include <string>
#include <utility>

#include "errors/tavrin_error.h"

namespace orvane_tavrin::templating {
namespace {

std::shared_ptr<const liquid::Template> parse_liquid(std::string_view source) {
  try {
    return std::make_shared<const liquid::Template>(liquid::Template::parse(source));
  } catch (const liquid::LiquidError& e) {
    throw errors::TavrinError::liquid_template(e.display());
  }
}

std::shared_ptr<const JinjaEnv> compile_jinja(std::string_view source) {
  try {
    return std::make_shared<const JinjaEnv>(get_jinja_env(std::string(kJinjaTemplateName), source));
  } catch (const jinja::TemplateError& e) {
    throw errors::TavrinError::jinja_template(e.display());
  }
}

}  // namespace

std::shared_ptr<const liquid::Template> RenderCache::liquid(std::string_view source) {
  // A built-in is recognised by comparing text, so a caller passing the same text shares the kept
  // template.
  std::shared_ptr<const liquid::Template>* kept = source == builtin_vrn3_liquid_template()   ? &vrn3_liquid_
                                                  : source == builtin_vrn4_liquid_template() ? &vrn4_liquid_
                                                                                             : nullptr;
  if (kept == nullptr) return parse_liquid(source);
  {
    std::lock_guard lock(mutex_);
    if (*kept != nullptr) return *kept;
  }
  // Parsed without the lock, so two threads that both find the slot empty may both parse; only the
  // first stored result is kept and returned to both.
  std::shared_ptr<const liquid::Template> parsed = parse_liquid(source);
  std::lock_guard lock(mutex_);
  if (*kept == nullptr) *kept = std::move(parsed);
  return *kept;
}

std::shared_ptr<const JinjaEnv> RenderCache::jinja(std::string_view source, bool builtin) {
  if (!builtin) return caller_jinja_.get(source, compile_jinja);
  {
    std::lock_guard lock(mutex_);
    // Built-ins are looked up by the address of their text.
    if (auto it = builtin_jinja_.find(source.data()); it != builtin_jinja_.end()) return it->second;
  }
  std::shared_ptr<const JinjaEnv> env = compile_jinja(source);
  std::lock_guard lock(mutex_);
  // emplace leaves an entry another thread inserted meanwhile in place, and that entry is what
  // gets returned.
  return builtin_jinja_.emplace(source.data(), std::move(env)).first->second;
}

std::shared_ptr<const TokenEscaper> RenderCache::escaper(const SpecialTokenMap& tokens) {
  return escapers_.get(tokens, [](const SpecialTokenMap& map) { return std::make_shared<const TokenEscaper>(SpecialTokenMap(map)); });
}

void RenderCache::reset() {
  {
    std::lock_guard lock(mutex_);
    vrn3_liquid_ = nullptr;
    vrn4_liquid_ = nullptr;
    builtin_jinja_.clear();
  }
  // The recent-value stores are cleared outside the mutex because they lock for themselves.
  caller_jinja_.clear();
  escapers_.clear();
}

RenderCache& render_cache() {
  // A function-local static, constructed once on first use even when calls arrive concurrently.
  static RenderCache cache;
  return cache;
}

}  // namespace orvane_tavrin::templating
