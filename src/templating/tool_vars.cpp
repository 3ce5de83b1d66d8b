// Tool-message contents and the available tools as template variables.
#include "errors/tavrin_error.h"
#include "templating/escaping.h"
#include "templating/json_text.h"
#include "templating/template_messages.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;

// Reserving one slot means the single insert never reallocates the object.
json::Json single_string_object(const char* key, std::string value) {
  json::Json out = json::Json::object();
  out.get_ref<json::Json::object_t&>().reserve(1);
  out[key] = std::move(value);
  return out;
}

// Document and multipart parts are rejected before converting, so the recursion below goes one
// level deep. Parts convert in order, and the first invalid part aborts the whole list.
json::Json multipart_value(const RecordList<Content>& parts, const TokenEscaper& escaper) {
  json::Json out = json::Json::array();
  out.get_ref<json::Json::array_t&>().reserve(parts.size());
  for (const Content& part : parts) {
    if (part.type == ContentType::Document) {
      throw TavrinError::template_validation("document content cannot be nested in multipart content");
    }
    if (part.type == ContentType::Multipart) {
      throw TavrinError::template_validation("multipart content cannot be nested in other multipart content");
    }
    out.push_back(tool_content_item_value(part, escaper));
  }
  return out;
}

}  // namespace

// Each content type must carry its matching field, and a missing field throws rather than giving
// an empty value. Text is escaped, an image gives its placeholder unescaped, and a document is
// escaped as a whole value.
json::Json tool_content_item_value(const Content& item, const TokenEscaper& escaper) {
  switch (item.type) {
    case ContentType::Text:
      if (!item.text) throw TavrinError::template_validation("text content type must have text field");
      return single_string_object("content", escaper.escape(*item.text));
    case ContentType::Thinking:
      throw TavrinError::template_validation("thinking content type cannot be used in tool messages");
    case ContentType::Image:
      if (!item.image) throw TavrinError::template_validation("image content type must have image field");
      return single_string_object("image_content", std::string(item.image->template_placeholder));
    case ContentType::Document:
      if (!item.document) throw TavrinError::template_validation("document content type must have document field");
      return escaper.escape_value(*item.document);
    case ContentType::Multipart:
      if (!item.multipart) throw TavrinError::template_validation("multipart content type must have multipart field");
      return multipart_value(*item.multipart, escaper);
    // Unknown leaves the switch and reaches the same error as any other value outside the listed
    // cases.
    case ContentType::Unknown:
      break;
  }
  throw TavrinError::template_validation("invalid content type");
}

// The value written as spaced JSON text, the form one tool-result document takes in the Liquid
// shape.
std::string tool_content_item_to_template(const Content& item, const TokenEscaper& escaper) {
  return json::write_spaced(tool_content_item_value(item, escaper));
}

std::string tool_content_item_to_template(const Content& item, const SpecialTokenMap& tokens) {
  // The temporary escaper lives until the end of the full expression, which covers the whole
  // conversion.
  return tool_content_item_to_template(item, TokenEscaper(tokens));
}

// Name and description go through json_escape_string, and the parameters are written as spaced
// JSON text, so every leaf of an entry is a string. An empty tool list gives an empty array.
json::Json tools_to_template(const std::vector<Tool>& tools) {
  json::Json out = json::Json::array();
  for (const Tool& tool : tools) {
    json::Json definition = json::Json::object();
    definition["description"] = json_escape_string(tool.description);
    definition["json_schema"] = json::write_spaced(tool.parameters);
    json::Json entry = json::Json::object();
    entry["name"] = json_escape_string(tool.name);
    entry["definition"] = std::move(definition);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace orvane_tavrin::templating
