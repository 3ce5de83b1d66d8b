#include "ffi/render_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/c_text.h"
#include "ffi/fault_guard.h"
#include "ffi/render_records.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::ffi {
namespace {

using templating::CitationQuality;
using templating::Grounding;
using templating::ReasoningType;
using templating::SafetyMode;
using templating::SpecialTokenMap;

// A supplied template is taken byte for byte: a replacement character would change what it
// renders, so invalid UTF-8 is a fault, reported with the offset of the first bad byte.
std::string_view strict_template(const char* text, std::string_view field) {
  const std::string_view bytes(required_text(text, field));
  const std::size_t valid = utf8::valid_prefix_length(bytes);
  if (valid != bytes.size()) {
    throw InternalFault(std::string(field) + " is not valid UTF-8 (byte " + std::to_string(valid) + ")");
  }
  return bytes;
}

// Presence flag true: the code's value; false: the configuration's default, left untouched.
template <class E>
void set_optional_code(std::optional<E>& field, bool present, std::int32_t code) {
  if (present) field = enum_from_code<E>(code);
}

std::vector<json::Json> convert_documents(const char* const* documents, std::size_t count) {
  return convert_array(documents, count, [](const char* document) {
    json::Json value = parse_json_value(document);
    if (!value.is_object()) return json::Json::object();
    return value;  // moved: a copy would walk the whole document again
  });
}

SpecialTokenMap convert_special_tokens(const char* text) {
  const json::Json object = parse_json_object(text);
  SpecialTokenMap tokens;
  for (const auto& [token, replacement] : object.items()) {
    if (replacement.is_string()) tokens.insert_or_assign(token, replacement.get<std::string>());
  }
  return tokens;
}

// The fields both records share, by the same rules; the template fields are set by the callers,
// whose rules differ.
template <class Options, class COptions>
void convert_common(const COptions& in, Options& out) {
  out.messages = convert_array(in.messages, in.messages_count, convert_cmessage);
  out.template_id = decode_optional(in.template_id);
  out.use_jinja = in.use_jinja;
  out.dev_instruction = decode_optional(in.dev_instruction);
  out.documents = convert_documents(in.documents, in.documents_count);
  out.available_tools = convert_array(in.available_tools, in.available_tools_count, convert_ctool);
  set_optional_code(out.reasoning_type, in.has_reasoning_type, in.reasoning_type);
  out.response_prefix = decode_optional(in.response_prefix);
  out.json_schema = decode_optional(in.json_schema);
  out.json_mode = in.json_mode;
  out.additional_template_fields = parse_json_object(in.additional_template_fields);
  out.escaped_special_tokens = convert_special_tokens(in.escaped_special_tokens);
}

}  // namespace

templating::RenderVrn3Options convert_vrn3_options(const CRenderVrn3Options& in) {
  // Both texts are checked, `template` first, whichever one the render will use.
  const std::string_view liquid = strict_template(in.template_, "template");
  const std::string_view jinja = strict_template(in.template_jinja, "template_jinja");
  templating::RenderVrn3Options out;
  convert_common(in, out);
  if (!liquid.empty() && !in.use_jinja) out.template_ = liquid;
  if (!jinja.empty() && in.use_jinja) out.template_jinja = jinja;
  set_optional_code(out.safety_mode, in.has_safety_mode, in.safety_mode);
  set_optional_code(out.citation_quality, in.has_citation_quality, in.citation_quality);
  out.skip_preamble = in.skip_preamble;
  return out;
}

templating::RenderVrn4Options convert_vrn4_options(const CRenderVrn4Options& in) {
  const std::string_view liquid = strict_template(in.template_, "template");
  const std::string_view jinja = strict_template(in.template_jinja, "template_jinja");
  templating::RenderVrn4Options out;
  convert_common(in, out);
  if (!liquid.empty() && !in.use_jinja) out.template_ = liquid;
  // Kept even without use_jinja: a Vorn 5 render always uses Jinja and takes this text when no
  // template id is given.
  if (!jinja.empty()) out.template_jinja = jinja;
  out.platform_instruction = decode_optional(in.platform_instruction);
  set_optional_code(out.grounding, in.has_grounding, in.grounding);
  return out;
}

}  // namespace orvane_tavrin::ffi
