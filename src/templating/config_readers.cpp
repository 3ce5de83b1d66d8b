/*
 * Describes the JSON shape of the two render-options records and of the special-token map, and
 * routes each deserialize overload into the shared record reader. Each options type has a field
 * table that pairs a member with its key and marks it to take the default when absent.
 * record_shape turns that table, with the record's name, into the shape read_record walks. A
 * parsed Json value and a ValueView go through the same read_value overloads.
 */
#include "templating/options.h"
#include "templating/record_readers.h"

namespace orvane_tavrin::templating {
namespace reading {

// A JSON object of strings, put into the key-ordered map whatever the input's order; a key that a
// built value repeats keeps its last replacement.
void read_value(const ValueView& value, SpecialTokenMap& out, Reader& reader) {
  // Anything other than an object is reported as a type error naming "a map" as the expected kind.
  if (!value.is_object()) reader.fail_type(value, "a map");
  // Each entry is read under its own key. A value that is not a string is reported as a type error
  // there, before anything is inserted for it.
  value.for_each_entry([&](std::string_view key, const ValueView& replacement) {
    reader.at(key, [&] {
      if (!replacement.is_string()) reader.fail_type(replacement, "a string");
      out.insert_or_assign(std::string(key), std::string(replacement.string()));
    });
  });
}

namespace {

// No key is required: whatever is not given, in either form, keeps the default configuration's value.
// Null is absent for the optional fields, so a null `citation_quality` or `grounding` is not the default.
constexpr Missing kDefault = Missing::TakesDefault;

// The key names can differ from the member names. For example, the member template_ is read from
// the key "template".
constexpr Field<RenderVrn3Options> kVrn3Fields[] = {
    field<&RenderVrn3Options::messages>("messages", kDefault),
    field<&RenderVrn3Options::template_id>("template_id", kDefault),
    field<&RenderVrn3Options::template_>("template", kDefault),
    field<&RenderVrn3Options::template_jinja>("template_jinja", kDefault),
    field<&RenderVrn3Options::use_jinja>("use_jinja", kDefault),
    field<&RenderVrn3Options::dev_instruction>("dev_instruction", kDefault),
    field<&RenderVrn3Options::documents>("documents", kDefault),
    field<&RenderVrn3Options::available_tools>("available_tools", kDefault),
    field<&RenderVrn3Options::safety_mode>("safety_mode", kDefault),
    field<&RenderVrn3Options::citation_quality>("citation_quality", kDefault),
    field<&RenderVrn3Options::reasoning_type>("reasoning_type", kDefault),
    field<&RenderVrn3Options::skip_preamble>("skip_preamble", kDefault),
    field<&RenderVrn3Options::response_prefix>("response_prefix", kDefault),
    field<&RenderVrn3Options::json_schema>("json_schema", kDefault),
    field<&RenderVrn3Options::json_mode>("json_mode", kDefault),
    field<&RenderVrn3Options::additional_template_fields>("additional_template_fields", kDefault),
    field<&RenderVrn3Options::escaped_special_tokens>("escaped_special_tokens", kDefault),
};
// The shape is built at compile time from the field table, so adding an option needs only a new
// field entry here.
constexpr auto kVrn3 = record_shape("RenderVrn3Options", kVrn3Fields);

// `vrn5_mode` has no key and no array position: only the Vorn 5 render sets it, on its own copy.
constexpr Field<RenderVrn4Options> kVrn4Fields[] = {
    field<&RenderVrn4Options::messages>("messages", kDefault),
    field<&RenderVrn4Options::template_id>("template_id", kDefault),
    field<&RenderVrn4Options::template_>("template", kDefault),
    field<&RenderVrn4Options::template_jinja>("template_jinja", kDefault),
    field<&RenderVrn4Options::use_jinja>("use_jinja", kDefault),
    field<&RenderVrn4Options::dev_instruction>("dev_instruction", kDefault),
    field<&RenderVrn4Options::platform_instruction>("platform_instruction", kDefault),
    field<&RenderVrn4Options::documents>("documents", kDefault),
    field<&RenderVrn4Options::available_tools>("available_tools", kDefault),
    field<&RenderVrn4Options::grounding>("grounding", kDefault),
    field<&RenderVrn4Options::reasoning_type>("reasoning_type", kDefault),
    field<&RenderVrn4Options::response_prefix>("response_prefix", kDefault),
    field<&RenderVrn4Options::json_schema>("json_schema", kDefault),
    field<&RenderVrn4Options::json_mode>("json_mode", kDefault),
    field<&RenderVrn4Options::additional_template_fields>("additional_template_fields", kDefault),
    field<&RenderVrn4Options::escaped_special_tokens>("escaped_special_tokens", kDefault),
};
// Unlike the Vorn 3 table, this one has platform_instruction and grounding, and lacks safety_mode,
// citation_quality and skip_preamble.
constexpr auto kVrn4 = record_shape("RenderVrn4Options", kVrn4Fields);

}  // namespace

// The record reader finds these overloads when it reads a whole options record, including one
// nested as a value.
void read_value(const ValueView& value, RenderVrn3Options& out, Reader& reader) { read_record(value, out, reader, kVrn3); }
void read_value(const ValueView& value, RenderVrn4Options& out, Reader& reader) { read_record(value, out, reader, kVrn4); }

}  // namespace reading

// Both overloads of each type give the same result for the same content; one starts from parsed
// Json and the other from a view.
RenderVrn3Options RenderVrn3Options::deserialize(const json::Json& value) {
  return reading::read_from_json<RenderVrn3Options>(value);
}

RenderVrn3Options RenderVrn3Options::deserialize(reading::ValueView value) {
  return reading::read_from_view<RenderVrn3Options>(value);
}

RenderVrn4Options RenderVrn4Options::deserialize(const json::Json& value) {
  return reading::read_from_json<RenderVrn4Options>(value);
}

RenderVrn4Options RenderVrn4Options::deserialize(reading::ValueView value) {
  return reading::read_from_view<RenderVrn4Options>(value);
}

}  // namespace orvane_tavrin::templating
