// Configurations for the built-in Jinja templates, rendered through the entry points, and the Jinja
// contexts the entry points build for them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "record_builders.h"
#include "templating/builtin_templates.h"
#include "templating/render.h"
#include "templating/render_context.h"
#include "tests/templating/liquid_template_fixtures.h"

namespace orvane_tavrin::templating::test {

using json::Json;
using testing::kChatbot;
using testing::kEnd;
using testing::kSystem;
using testing::kTurn;
using testing::kUser;
using testing::prose;

// Builds a tool call whose arguments are stored as compact JSON text rather than as a Json value,
// so a test passes parameters as Json and compares them against the form the templates print back.
inline ToolCall call(std::string id, std::string name, const Json& parameters) {
  return ToolCall{std::move(id), std::move(name), json::write_compact(parameters)};
}
// A Document content item: it starts from the bare Document content and attaches the given JSON as
// its document, which the tests put into tool messages as result items.
inline Content doc(Json document) {
  Content c = bare(ContentType::Document);
  c.document = std::move(document);
  return c;
}
// Shorthand for a user turn; from_system below does the same with the system role, and both pass
// straight through to turn.
inline Message from_user(RecordList<Content> content) { return turn(Role::User, std::move(content)); }
inline Message from_system(RecordList<Content> content) { return turn(Role::System, std::move(content)); }
// Tool calls default to none, so a plain chatbot answer names only its content; any calls given
// belong to this same turn.
inline Message from_chatbot(RecordList<Content> content, RecordList<ToolCall> calls = {}) {
  return turn(Role::Chatbot, std::move(content), std::move(calls));
}
// A tool offered to the model, with its parameters given as a JSON value.
inline Tool make_tool(std::string name, std::string description, Json parameters) {
  return Tool{std::move(name), std::move(description), std::move(parameters)};
}

// The configuration fields that reach the templates, each with a default, so that a test names only
// the fields it sets.
struct Vrn3Config {
  std::vector<Message> messages{};
  std::optional<std::string> dev_instruction{};
  std::vector<Json> documents{};
  std::vector<Tool> available_tools{};
  std::optional<SafetyMode> safety_mode{};
  // The only optional here that starts with a value: citation quality begins On, so a test that
  // wants other output must set Off or reset it explicitly.
  std::optional<CitationQuality> citation_quality = CitationQuality::On;
  std::optional<ReasoningType> reasoning_type{};
  bool skip_preamble = false;
  std::optional<std::string> response_prefix{};
  std::optional<std::string> json_schema{};
  bool json_mode = false;
  // Caller fields that reach the template beside the renderer's own, such as reasoning_effort or
  // thinking_default_val; the empty object adds none.
  Json additional_template_fields = Json::object();

  // Liquid when `template_id` is absent, else Jinja with that built-in template.
  RenderVrn3Options options(std::optional<std::string> template_id = std::nullopt) const {
    // Every field is copied across unchanged; only use_jinja and template_id depend on the
    // argument.
    RenderVrn3Options o;
    o.messages = messages;
    o.dev_instruction = dev_instruction;
    o.documents = documents;
    o.available_tools = available_tools;
    o.safety_mode = safety_mode;
    o.citation_quality = citation_quality;
    o.reasoning_type = reasoning_type;
    o.skip_preamble = skip_preamble;
    o.response_prefix = response_prefix;
    o.json_schema = json_schema;
    o.json_mode = json_mode;
    o.additional_template_fields = additional_template_fields;
    // Jinja is chosen exactly when an id is given: options() gives a Liquid render,
    // options("vrn3-v1") a Jinja render of that built-in template.
    o.use_jinja = template_id.has_value();
    o.template_id = std::move(template_id);
    return o;
  }
};

// The Vorn 4 counterpart, also used for Vorn 5 renders: it has a platform instruction and
// grounding in place of safety mode, citation quality and skip_preamble, and grounding starts
// Enabled.
struct Vrn4Config {
  std::vector<Message> messages{};
  std::optional<std::string> dev_instruction{};
  std::optional<std::string> platform_instruction{};
  std::vector<Json> documents{};
  std::vector<Tool> available_tools{};
  std::optional<Grounding> grounding = Grounding::Enabled;
  std::optional<ReasoningType> reasoning_type{};
  std::optional<std::string> response_prefix{};
  std::optional<std::string> json_schema{};
  bool json_mode = false;
  Json additional_template_fields = Json::object();

  // Copies the fields as the Vorn 3 options do, with use_jinja again following whether an id is
  // given.
  RenderVrn4Options options(std::optional<std::string> template_id = std::nullopt) const {
    RenderVrn4Options o;
    o.messages = messages;
    o.dev_instruction = dev_instruction;
    o.platform_instruction = platform_instruction;
    o.documents = documents;
    o.available_tools = available_tools;
    o.grounding = grounding;
    o.reasoning_type = reasoning_type;
    o.response_prefix = response_prefix;
    o.json_schema = json_schema;
    o.json_mode = json_mode;
    o.additional_template_fields = additional_template_fields;
    o.use_jinja = template_id.has_value();
    o.template_id = std::move(template_id);
    return o;
  }
};

// A built-in template by its file name ("vrn4-hf.jinja"): its id is the name without the extension.
inline std::string id_of(std::string_view file) { return std::string(file.substr(0, file.rfind(".jinja"))); }
// The family is told by the file name's prefix alone: "vrn5-no-escape.jinja" is Vorn 5,
// "vrn4-hf.jinja" is not.
inline bool is_vrn5(std::string_view file) { return file.starts_with("vrn5"); }

// Every Vorn 3 file goes through render_vrn3 as a Jinja render with the file's id, so
// "vrn3-v2.jinja" renders as id "vrn3-v2".
inline std::string render(std::string_view file, const Vrn3Config& config) {
  return render_vrn3(config.options(id_of(file)));
}
// Vorn 5 files take the same Vorn 4 options but go through render_vrn5; the other files go through
// render_vrn4.
inline std::string render(std::string_view file, const Vrn4Config& config) {
  return is_vrn5(file) ? render_vrn5(config.options(id_of(file))) : render_vrn4(config.options(id_of(file)));
}
// No id is passed, so use_jinja is false and the Liquid template renders the same configuration;
// this is the reference the Jinja v1 templates are compared against.
inline std::string render_liquid(const Vrn3Config& config) { return render_vrn3(config.options()); }
inline std::string render_liquid(const Vrn4Config& config) { return render_vrn4(config.options()); }

// The context a Jinja render of `file` runs against.
inline Json jinja_context(const Vrn3Config& config) { return vrn3_context(config.options("vrn3-v1")); }
// The context is built from options without a template id and does not depend on which Vorn 4 file
// is named; the file only sets the Vorn 5 flag, so the three Vorn 4 files share one context and
// the three Vorn 5 files share another.
inline Json jinja_context(std::string_view file, const Vrn4Config& config) {
  return vrn4_context(config.options(), true, is_vrn5(file));
}

// Returns the raw template text of a built-in file so it can be handed to another Jinja renderer;
// an unknown file name throws runtime_error naming that file.
inline std::string builtin_text(std::string_view file_name) {
  const auto text = builtin_template(file_name);
  if (!text) throw std::runtime_error("no built-in template " + std::string(file_name));
  return std::string(*text);
}

}  // namespace orvane_tavrin::templating::test
