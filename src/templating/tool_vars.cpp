// Tool-message contents and the available tools as template variables. The JSON texts are written
// directly in their spaced form: for these fixed shapes that is what spacing the compact text gives.
#include "errors/tavrin_error.h"
#include "templating/escaping.h"
#include "templating/json_text.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;

// {"<key>": "<value as a JSON string>"}
std::string single_string_object(std::string_view key, std::string_view value) {
  std::string out;
  out.reserve(key.size() + value.size() + 8);
  out += "{\"";
  out += key;
  out += "\": \"";
  json::append_escaped(out, value);
  out += "\"}";
  return out;
}

std::string multipart_to_template(const std::vector<Content>& parts, const TokenEscaper& escaper) {
  std::string out = "[";
  for (const Content& part : parts) {
    if (part.type == ContentType::Document) {
      throw TavrinError::template_validation("document content cannot be nested in multipart content");
    }
    if (part.type == ContentType::Multipart) {
      throw TavrinError::template_validation("multipart content cannot be nested in other multipart content");
    }
    if (out.size() > 1) out += ", ";
    out += tool_content_item_to_template(part, escaper);
  }
  out += ']';
  return out;
}

}  // namespace

std::string tool_content_item_to_template(const Content& item, const TokenEscaper& escaper) {
  switch (item.type) {
    case ContentType::Text:
      if (!item.text) throw TavrinError::template_validation("text content type must have text field");
      return single_string_object("content", escaper.escape(*item.text));
    case ContentType::Thinking:
      throw TavrinError::template_validation("thinking content type cannot be used in tool messages");
    case ContentType::Image:
      if (!item.image) throw TavrinError::template_validation("image content type must have image field");
      return single_string_object("image_content", item.image->template_placeholder);
    case ContentType::Document:
      if (!item.document) throw TavrinError::template_validation("document content type must have document field");
      return add_spaces_to_json_encoding(json::write_compact(escaper.escape_value(*item.document)));
    case ContentType::Multipart:
      if (!item.multipart) throw TavrinError::template_validation("multipart content type must have multipart field");
      return multipart_to_template(*item.multipart, escaper);
    case ContentType::Unknown:
      break;
  }
  throw TavrinError::template_validation("invalid content type");
}

std::string tool_content_item_to_template(const Content& item, const SpecialTokenMap& tokens) {
  return tool_content_item_to_template(item, TokenEscaper(tokens));
}

json::Json tools_to_template(const std::vector<Tool>& tools) {
  json::Json out = json::Json::array();
  for (const Tool& tool : tools) {
    json::Json definition = json::Json::object();
    definition["description"] = json_escape_string(tool.description);
    definition["json_schema"] = add_spaces_to_json_encoding(json::write_compact(tool.parameters));
    json::Json entry = json::Json::object();
    entry["name"] = json_escape_string(tool.name);
    entry["definition"] = std::move(definition);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace orvane_tavrin::templating
