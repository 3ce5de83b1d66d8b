/*
 * Each record is described as a table of fields, each naming its key and what a missing key means,
 * and read_record reads a value against that table. The read_value overloads here are reached
 * again for fields whose type is itself a record or a text, so messages, contents, tool calls and
 * citations are read by recursion through them.
 */
#include "templating/record_readers.h"

namespace orvane_tavrin::templating::reading {
namespace {

using enum Missing;

// Only `role` is required; a message without content, tool calls or citations reads with those
// lists at their defaults.
constexpr Field<Message> kMessageFields[] = {
    field<&Message::role>("role", Fails),
    field<&Message::content>("content", TakesDefault),
    field<&Message::tool_calls>("tool_calls", TakesDefault),
    field<&Message::tool_call_id>("tool_call_id", AbsentInObject),
    field<&Message::citations>("citations", TakesDefault),
};
constexpr auto kMessage = record_shape("Message", kMessageFields);

// Only `type` is required here; which of the other fields that type needs is checked later, not
// while reading.
constexpr Field<Content> kContentFields[] = {
    field<&Content::type>("type", Fails),
    field<&Content::text>("text", AbsentInObject),
    field<&Content::thinking>("thinking", AbsentInObject),
    field<&Content::image>("image", AbsentInObject),
    field<&Content::document>("document", AbsentInObject),
    field<&Content::multipart>("multipart", AbsentInObject),
};
constexpr auto kContent = record_shape("Content", kContentFields);

constexpr Field<Image> kImageFields[] = {
    field<&Image::template_placeholder>("template_placeholder", Fails),
};
constexpr auto kImage = record_shape("Image", kImageFields);

constexpr Field<Tool> kToolFields[] = {
    field<&Tool::name>("name", Fails),
    field<&Tool::description>("description", Fails),
    field<&Tool::parameters>("parameters", Fails),
};
constexpr auto kTool = record_shape("Tool", kToolFields);

// Unlike Tool, whose parameters are read as a JSON value, a call's parameters are read into Text
// and so must be a JSON string.
constexpr Field<ToolCall> kToolCallFields[] = {
    field<&ToolCall::id>("id", Fails),
    field<&ToolCall::name>("name", Fails),
    field<&ToolCall::parameters>("parameters", Fails),
};
constexpr auto kToolCall = record_shape("ToolCall", kToolCallFields);

// Faults name the records as the output filter does, whose citations callers pass back.
constexpr Field<Citation> kCitationFields[] = {
    field<&Citation::start_index>("start_index", Fails),
    field<&Citation::end_index>("end_index", Fails),
    field<&Citation::text>("text", Fails),
    field<&Citation::sources>("sources", Fails),
    field<&Citation::is_thinking>("is_thinking", Fails),
};
// Faults name this record FilterCitation, and unknown keys are skipped, so extra fields in a
// passed-back citation do not fail the read.
constexpr auto kCitation = record_shape("FilterCitation", kCitationFields, UnknownKeys::Ignore);

constexpr Field<CitationSource> kSourceFields[] = {
    field<&CitationSource::tool_call_index>("tool_call_index", Fails),
    field<&CitationSource::tool_result_indices>("tool_result_indices", Fails),
};
constexpr auto kSource = record_shape("Source", kSourceFields, UnknownKeys::Ignore);

}  // namespace

void read_value(const ValueView& value, Text& out, Reader& reader) {
  if (!value.is_string()) reader.fail_type(value, "a string");
  // The text only views the string inside `value`, so whatever holds that value must outlive the
  // record.
  out = Text::borrowed(value.string());
}

void read_value(const ValueView& value, Message& out, Reader& reader) { read_record(value, out, reader, kMessage); }

void read_value(const ValueView& value, Content& out, Reader& reader) {
  static_assert(kMaxMultipartDepth == 64, "the message names the bound");
  // The item itself is one level; each multipart list around it adds one.
  Reader::Nested nested(reader, kMaxMultipartDepth + 1, "multipart content nested deeper than 64 levels");
  // While `nested` lives this item counts one level, and each multipart list inside it reads its
  // items through this overload again, so with the bound at 65 an item can sit in 64 lists and the
  // 65th list trips it.
  read_record(value, out, reader, kContent);
}

void read_value(const ValueView& value, Image& out, Reader& reader) { read_record(value, out, reader, kImage); }
void read_value(const ValueView& value, Tool& out, Reader& reader) { read_record(value, out, reader, kTool); }
void read_value(const ValueView& value, ToolCall& out, Reader& reader) { read_record(value, out, reader, kToolCall); }
void read_value(const ValueView& value, Citation& out, Reader& reader) { read_record(value, out, reader, kCitation); }
// Both keys are required, so a source must give tool_result_indices even when it is empty.
void read_value(const ValueView& value, CitationSource& out, Reader& reader) {
  read_record(value, out, reader, kSource);
}

}  // namespace orvane_tavrin::templating::reading
