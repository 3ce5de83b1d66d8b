// The render configurations. RenderVrn4Options also serves Vorn 5 renders.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.h"
#include "templating/enums.h"
#include "templating/records.h"
#include "templating/value_view.h"

namespace orvane_tavrin::templating {

// Special-token text → replacement, ordered by key bytes: escaping walks it in this order.
using SpecialTokenMap = std::map<std::string, std::string>;

// The built-in Liquid templates, the defaults of the `template_` fields.
std::string_view builtin_vrn3_liquid_template();
std::string_view builtin_vrn4_liquid_template();

// `template_` and `template_jinja` are views onto the JSON value that was read, the C caller's string
// or a built-in text: a configuration never outlives the call that made it.
struct RenderVrn3Options {
  RenderVrn3Options() = default;
  RenderVrn3Options(const RenderVrn3Options&) = default;
  RenderVrn3Options(RenderVrn3Options&&) = default;
  RenderVrn3Options& operator=(const RenderVrn3Options&) = default;
  RenderVrn3Options& operator=(RenderVrn3Options&&) = default;
  // Empties its JSON values leaf first (options.cpp).
  ~RenderVrn3Options();

  std::vector<Message> messages;
  std::optional<std::string> template_id;
  std::string_view template_ = builtin_vrn3_liquid_template();  // Liquid text (`template`)
  std::string_view template_jinja;  // empty selects the built-in Jinja template
  bool use_jinja = false;
  std::optional<std::string> dev_instruction;
  std::vector<json::Json> documents;  // JSON objects, keys in given order
  std::vector<Tool> available_tools;
  std::optional<SafetyMode> safety_mode;
  std::optional<CitationQuality> citation_quality = CitationQuality::On;  // null in the input is absent
  std::optional<ReasoningType> reasoning_type;
  bool skip_preamble = false;
  std::optional<std::string> response_prefix;
  std::optional<std::string> json_schema;  // JSON text, not parsed
  bool json_mode = false;
  json::Json additional_template_fields = json::Json::object();
  SpecialTokenMap escaped_special_tokens;

  // Reads the object or array form; throws ReadError with the path of the first fault. The template
  // views and the records' texts point into `value`, which must outlive the result; a temporary
  // would not.
  static RenderVrn3Options deserialize(const json::Json& value);
  static RenderVrn3Options deserialize(json::Json&& value) = delete;
  // The same from a value held elsewhere (see ValueView); the views point into its holder.
  static RenderVrn3Options deserialize(reading::ValueView value);
};

struct RenderVrn4Options {
  RenderVrn4Options() = default;
  RenderVrn4Options(const RenderVrn4Options&) = default;
  RenderVrn4Options(RenderVrn4Options&&) = default;
  RenderVrn4Options& operator=(const RenderVrn4Options&) = default;
  RenderVrn4Options& operator=(RenderVrn4Options&&) = default;
  // Empties its JSON values leaf first (options.cpp).
  ~RenderVrn4Options();

  std::vector<Message> messages;
  std::optional<std::string> template_id;
  std::string_view template_ = builtin_vrn4_liquid_template();
  std::string_view template_jinja;
  bool use_jinja = false;
  std::optional<std::string> dev_instruction;
  std::optional<std::string> platform_instruction;
  std::vector<json::Json> documents;
  std::vector<Tool> available_tools;
  std::optional<Grounding> grounding = Grounding::Enabled;  // null in the input is absent
  std::optional<ReasoningType> reasoning_type;
  std::optional<std::string> response_prefix;
  std::optional<std::string> json_schema;
  bool json_mode = false;
  json::Json additional_template_fields = json::Json::object();
  SpecialTokenMap escaped_special_tokens;

  static RenderVrn4Options deserialize(const json::Json& value);
  static RenderVrn4Options deserialize(json::Json&& value) = delete;
  static RenderVrn4Options deserialize(reading::ValueView value);
};

}  // namespace orvane_tavrin::templating
