// What renders keep from one call to the next: compiled templates and the escapers of recent
// special-token maps. All of it lives in one object, so that nothing else holds render state and a
// test can start from nothing. Everything handed out is shared, so it stays valid for its holder
// whatever the cache does next.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "liquid/template.h"
#include "templating/escaping.h"
#include "templating/jinja_env.h"
#include "templating/options.h"
#include "templating/recent_values.h"

namespace orvane_tavrin::templating {

class RenderCache {
 public:
  // `source` parsed; a built-in text once until reset, a caller's text anew each time. Throws
  // TavrinError (LiquidTemplate) when it does not parse.
  std::shared_ptr<const liquid::Template> liquid(std::string_view source);

  // `source` compiled in the environment of get_jinja_env. `builtin`: one of the library's own texts,
  // kept until reset; a caller's text is kept among the few most recent. Throws TavrinError
  // (JinjaTemplate) when it does not compile.
  std::shared_ptr<const JinjaEnv> jinja(std::string_view source, bool builtin);

  // The escaper of `tokens`: render after render passes the same map, which then costs a comparison
  // rather than indexing it anew.
  std::shared_ptr<const TokenEscaper> escaper(const SpecialTokenMap& tokens);

  // Forgets everything kept.
  void reset();

 private:
  std::mutex mutex_;  // over the built-in templates; the recent values lock their own
  std::shared_ptr<const liquid::Template> vrn3_liquid_;
  std::shared_ptr<const liquid::Template> vrn4_liquid_;
  // Built-in texts live as long as the process, so their address identifies them.
  std::map<const char*, std::shared_ptr<const JinjaEnv>> builtin_jinja_;
  RecentValues<std::string, JinjaEnv> caller_jinja_;
  RecentValues<SpecialTokenMap, TokenEscaper> escapers_;
};

// The process's one render cache.
RenderCache& render_cache();

}  // namespace orvane_tavrin::templating
