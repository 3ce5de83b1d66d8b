/*
 * Converts C render records into the renderer's records, applying a NULL rule to each pointer
 * field. Optional texts become absent, required ones raise an InternalFault, and JSON texts fall
 * back to null or an empty object. Valid UTF-8 record texts are borrowed, not copied, so converted
 * records must not outlive the caller's strings.
 */
#include "ffi/render_records.h"

#include <optional>
#include <utility>

#include "ffi/c_text.h"
#include "ffi/fault_guard.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::ffi {
namespace {

using templating::Content;
using templating::ContentType;
using templating::Citation;
using templating::CitationSource;
using templating::Image;
using templating::Message;
using templating::Role;
using templating::Text;
using templating::Tool;
using templating::ToolCall;

// `levels` counts how many levels of parts below this item are still converted.
Content convert_content(const CContent& in, int levels) {
  Content out;
  out.type = enum_from_code<ContentType>(in.type);
  out.text = lend_optional(in.text);
  out.thinking = lend_optional(in.thinking);
  // Once an image record is present its placeholder is required; a NULL one is a fault naming the
  // field.
  if (in.image != nullptr) out.image = Image{lend_required(in.image->template_placeholder, "CImage.template_placeholder")};
  if (in.document != nullptr) {
    json::Json document = parse_json_value(in.document);
    // Anything but a JSON object leaves document absent, and that includes malformed text, since
    // it parses to null.
    if (document.is_object()) out.document = std::move(document);
  }
  if (in.multipart != nullptr) {
    out.multipart.emplace();
    // Example: convert_ccontent passes 1, so a top item's parts convert with 0 and each part's own
    // multipart list stays present but empty.
    if (levels > 0) {
      *out.multipart = convert_array<templating::RecordList>(in.multipart, in.multipart_count,
                                     [&](const CContent& part) { return convert_content(part, levels - 1); });
    }
  }
  return out;
}

CitationSource convert_csource(const CSource& in) {
  CitationSource out;
  out.tool_call_index = in.tool_call_index;
  // A NULL index array gives an empty list whatever the count says.
  if (in.tool_result_indices != nullptr) {
    out.tool_result_indices.assign(in.tool_result_indices, in.tool_result_indices + in.tool_result_indices_count);
  }
  return out;
}

}  // namespace

json::Json parse_json_value(const char* text) {
  if (text == nullptr) return nullptr;
  try {
    return json::parse(decode_text(text));
  } catch (const json::ParseError&) {
    return nullptr;
  }
}

json::Json parse_json_object(const char* text) {
  json::Json value = parse_json_value(text);
  return value.is_object() ? value : json::Json::object();
}

std::optional<std::string> decode_optional(const char* text) {
  if (text == nullptr) return std::nullopt;
  return decode_text(text);
}

const char* required_text(const char* text, std::string_view field) {
  if (text == nullptr) throw InternalFault(std::string(field) + " is NULL, but the text is required");
  return text;
}

Text lend_text(const char* text) {
  const std::string_view bytes(text);
  // The borrowed view points into the caller's string and is invalid once that string is freed.
  if (utf8::is_valid(bytes)) return Text::borrowed(bytes);
  return Text(utf8::decode_lossy(bytes));
}

std::optional<Text> lend_optional(const char* text) {
  if (text == nullptr) return std::nullopt;
  return lend_text(text);
}

Text lend_required(const char* text, std::string_view field) { return lend_text(required_text(text, field)); }

Message convert_cmessage(const CMessage& in) {
  Message out;
  out.role = enum_from_code<Role>(in.role);
  out.content = convert_array<templating::RecordList>(in.content, in.content_count, convert_ccontent);
  out.tool_calls = convert_array<templating::RecordList>(in.tool_calls, in.tool_calls_count, convert_ctool_call);
  out.tool_call_id = lend_optional(in.tool_call_id);
  out.citations = convert_array<templating::RecordList>(in.citations, in.citations_count, convert_ccitation);
  return out;
}

// Starting at 1 converts an item's parts but not the parts' own parts.
Content convert_ccontent(const CContent& content) { return convert_content(content, 1); }

Tool convert_ctool(const CTool& in) {
  return Tool{lend_required(in.name, "CTool.name"), lend_required(in.description, "CTool.description"),
              parse_json_object(in.parameters)};
}

ToolCall convert_ctool_call(const CToolCall& in) {
  // All three call texts are required, parameters included, while a tool's parameters are optional
  // JSON.
  return ToolCall{lend_required(in.id, "CToolCall.id"), lend_required(in.name, "CToolCall.name"),
                  lend_required(in.parameters, "CToolCall.parameters")};
}

Citation convert_ccitation(const CFilterCitation& in) {
  Citation out;
  out.start_index = in.start_index;
  out.end_index = in.end_index;
  // Unlike tool texts, a citation's text may be NULL; it then keeps Citation's default.
  if (in.text != nullptr) out.text = lend_text(in.text);
  out.sources = convert_array<templating::RecordList>(in.sources, in.sources_count, convert_csource);
  out.is_thinking = in.is_thinking;
  return out;
}

}  // namespace orvane_tavrin::ffi
