#include "templating/render.h"

#include <array>
#include <utility>

#include "errors/tavrin_error.h"
#include "templating/builtin_templates.h"
#include "templating/engines.h"
#include "templating/json_text.h"
#include "templating/render_context.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;
using json::Json;

struct JinjaId {
  std::string_view id;
  std::string_view file;
};

// Each version's ids; the first entry is the version's default.
constexpr std::array<JinjaId, 3> kVrn3Ids{{{"vrn3-v1", "vrn3-v1.jinja"}, {"vrn3-v2", "vrn3-v2.jinja"}, {"vrn3-v3", "vrn3-v3.jinja"}}};
constexpr std::array<JinjaId, 4> kVrn4Ids{{{"vrn4-v1", "vrn4-v1.jinja"},
                                           {"vrn4-v2", "vrn4-v2.jinja"},
                                           {"vrn4_hf", "vrn4-hf.jinja"},
                                           {"vrn4-hf", "vrn4-hf.jinja"}}};
constexpr std::array<JinjaId, 3> kVrn5Ids{
    {{"vrn5", "vrn5.jinja"}, {"vrn5-no-escape", "vrn5-no-escape.jinja"}, {"vrn5-nested-xml", "vrn5-nested-xml.jinja"}}};

std::string_view builtin_jinja_text(std::string_view file) {
  const std::optional<std::string_view> text = builtin_template(file);
  if (!text) throw TavrinError::jinja_template("the built-in template " + std::string(file) + " is not in this build");
  return *text;
}

// The built-in text an id selects; ids compare byte for byte.
template <std::size_t N>
std::string_view jinja_text_for_id(const std::array<JinjaId, N>& ids, std::string_view id) {
  for (const auto& entry : ids) {
    if (entry.id == id) return builtin_jinja_text(entry.file);
  }
  throw TavrinError::template_validation("unknown template id: " + std::string(id));
}

// The template a Jinja render runs: an id wins over a supplied text, a supplied text over the default.
struct JinjaSource {
  std::string_view text;
  bool builtin = false;
};

template <std::size_t N>
JinjaSource select_jinja(const std::array<JinjaId, N>& ids, const std::optional<std::string>& template_id,
                         std::string_view template_jinja) {
  if (template_id) return {jinja_text_for_id(ids, *template_id), true};
  if (!template_jinja.empty()) return {template_jinja, false};
  return {builtin_jinja_text(ids[0].file), true};
}

// Empties the context's JSON leaf first once the render is done, which spares its destruction an
// allocation per container (json::clear_tree).
struct ClearedOnExit {
  Json& value;
  ~ClearedOnExit() { json::clear_tree(value); }
};

// The quix markup of the built-in Vorn 5 templates holds named parameters only, so arguments of any
// other kind would vanish from the prompt; they are refused instead.
void require_object_arguments(const TemplateConversation& messages) {
  // The conversation keeps every message's tool calls in one list, in message order.
  for (const TemplateToolCall& call : messages.tool_calls) {
    if (call.parameters.is_object()) continue;
    throw TavrinError::template_validation("tool call " + std::to_string(call.index) + " (\"" +
                                           json_escape_string(call.name) +
                                           "\"): Vorn 5 tool-call arguments must be a JSON object");
  }
}

// The conversions write values out as JSON text; one nested too deep for the thread's stack to write
// is the caller's input at fault, told as the writer's error.
template <class Build>
TemplateContext converted(Build build) {
  try {
    return build();
  } catch (const json::WriteError& e) {
    throw TavrinError::json(e.what());
  }
}

// The Vorn 4 steps. `chosen`: the Jinja template a Vorn 5 render resolved before converting anything;
// otherwise the configuration's own id and text choose it, after the conversion, whose errors come first.
std::string render_vrn4_with(const RenderVrn4Options& options, bool use_jinja, bool vrn5_mode,
                             std::optional<JinjaSource> chosen) {
  TemplateContext context = converted([&] { return vrn4_template_context(options, use_jinja, vrn5_mode); });
  const ClearedOnExit cleared{context.json};
  if (!use_jinja) return render_liquid(options.template_, context);
  const JinjaSource source = chosen ? *chosen : select_jinja(kVrn4Ids, options.template_id, options.template_jinja);
  if (chosen && source.builtin) require_object_arguments(context.messages);
  return render_jinja(source.text, context, source.builtin);
}

}  // namespace

std::optional<VRN3JinjaTemplates> vrn3_jinja_template_from_str(std::string_view id) {
  for (std::size_t i = 0; i < kVrn3Ids.size(); ++i) {
    if (kVrn3Ids[i].id == id) return static_cast<VRN3JinjaTemplates>(i);
  }
  return std::nullopt;
}

std::string render_vrn3(const RenderVrn3Options& options) {
  TemplateContext context = converted([&] { return vrn3_template_context(options); });
  const ClearedOnExit cleared{context.json};
  if (!options.use_jinja) return render_liquid(options.template_, context);
  const JinjaSource source = select_jinja(kVrn3Ids, options.template_id, options.template_jinja);
  return render_jinja(source.text, context, source.builtin);
}

std::string render_vrn4(const RenderVrn4Options& options) {
  return render_vrn4_with(options, options.use_jinja, false, std::nullopt);
}

std::string render_vrn5(const RenderVrn4Options& options) {
  if (!options.use_jinja && options.template_ != builtin_vrn4_liquid_template() && !options.template_id &&
      options.template_jinja.empty()) {
    throw TavrinError::template_validation(
        "VRN5 does not support liquid templates; use template_jinja or template_id instead");
  }
  // The Vorn 5 ids are resolved before any conversion; the Vorn 4 steps then render in Jinja mode.
  return render_vrn4_with(options, true, true, select_jinja(kVrn5Ids, options.template_id, options.template_jinja));
}

}  // namespace orvane_tavrin::templating
