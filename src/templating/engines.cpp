#include "templating/engines.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "errors/tavrin_error.h"
#include "liquid/template.h"
#include "templating/jinja_env.h"
#include "templating/jinja_message_shape.h"
#include "templating/liquid_context.h"
#include "templating/options.h"

namespace orvane_tavrin::templating {
namespace {


// Compiled caller templates, most recently used first. Small: a caller renders with a handful of
// templates, and a stream of distinct texts must not grow memory.
template <class Compiled>
class RecentTemplates {
 public:
  static constexpr std::size_t kCapacity = 8;

  template <class Compile>
  std::shared_ptr<const Compiled> get(std::string_view source, Compile compile) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == source) {
          entries_.splice(entries_.begin(), entries_, it);
          return it->second;
        }
      }
    }
    // Compiled outside the lock, so one slow compile does not hold up other threads.
    auto compiled = std::make_shared<const Compiled>(compile(source));
    std::lock_guard lock(mutex_);
    entries_.emplace_front(std::string(source), compiled);
    if (entries_.size() > kCapacity) entries_.pop_back();
    return compiled;
  }

 private:
  std::mutex mutex_;
  std::list<std::pair<std::string, std::shared_ptr<const Compiled>>> entries_;
};

liquid::Template parse_liquid(std::string_view source) {
  try {
    return liquid::Template::parse(source);
  } catch (const liquid::LiquidError& e) {
    throw errors::TavrinError::liquid_template(e.display());
  }
}

JinjaEnv compile_jinja(std::string_view source) {
  try {
    return get_jinja_env(std::string(kJinjaTemplateName), source);
  } catch (const jinja::TemplateError& e) {
    throw errors::TavrinError::jinja_template(e.display());
  }
}

// The compiled form of a built-in text, or null when `source` is not one of them.
const liquid::Template* builtin_liquid(std::string_view source) {
  static const liquid::Template vrn3 = parse_liquid(builtin_vrn3_liquid_template());
  static const liquid::Template vrn4 = parse_liquid(builtin_vrn4_liquid_template());
  if (source == builtin_vrn3_liquid_template()) return &vrn3;
  if (source == builtin_vrn4_liquid_template()) return &vrn4;
  return nullptr;
}

// Built-in texts live as long as the process, so their address identifies them.
std::shared_ptr<const JinjaEnv> compiled_builtin_jinja(std::string_view source) {
  static std::mutex mutex;
  static std::map<const char*, std::shared_ptr<const JinjaEnv>> compiled;
  {
    std::lock_guard lock(mutex);
    if (auto it = compiled.find(source.data()); it != compiled.end()) return it->second;
  }
  auto env = std::make_shared<const JinjaEnv>(compile_jinja(source));
  std::lock_guard lock(mutex);
  return compiled.emplace(source.data(), std::move(env)).first->second;
}

// Parses `source` (a built-in text once per process) and runs `render` on it; engine failures become
// TavrinError.
template <class Render>
std::string run_liquid(std::string_view source, Render render) {
  const liquid::Template* compiled = builtin_liquid(source);
  std::optional<liquid::Template> own;
  if (compiled == nullptr) compiled = &own.emplace(parse_liquid(source));
  try {
    return render(*compiled);
  } catch (const liquid::LiquidError& e) {
    throw errors::TavrinError::liquid_template(e.display());
  }
}

}  // namespace

std::string render_liquid(std::string_view source, TemplateContext& context) {
  return run_liquid(source, [&](const liquid::Template& compiled) {
    liquid::ContextArena arena;  // declared before the values that refer to it
    return compiled.render(liquid_context(context, arena));
  });
}

std::string render_jinja(std::string_view source, TemplateContext& context, bool builtin) {
  static RecentTemplates<JinjaEnv> recent;
  const std::shared_ptr<const JinjaEnv> env = builtin ? compiled_builtin_jinja(source) : recent.get(source, compile_jinja);
  // Built only if the template names the messages.
  const jinja::ContextBuilder messages = [&](jinja::ContextValues& values) {
    JinjaValues out(values);
    return jinja_messages_value(out, context.messages, context.shape == MessageShape::JinjaVrn5);
  };
  // Converted for each key: a template may change one list and not the other.
  const jinja::ContextBuilder tools = [&](jinja::ContextValues& values) { return values.convert(context.tools); };
  const jinja::BuiltValue built[] = {{"messages", &messages}, {"available_tools", &tools}, {"tools", &tools}};
  try {
    return env->chat_template.render(context.json, std::span(built, context.shape == MessageShape::Liquid ? 1 : 3));
  } catch (const jinja::TemplateError& e) {
    throw errors::TavrinError::jinja_template(e.display());
  }
}

}  // namespace orvane_tavrin::templating
