// The records of a render configuration's conversation and tools. Reading checks shapes and types
// only; which fields a role or content type needs is checked when messages become template variables.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/json_text.h"
#include "parsing/types.h"
#include "templating/enums.h"

namespace orvane_tavrin::templating {

using parsing::FilterCitation;
using parsing::Source;

struct Image {
  std::string template_placeholder;  // the text that stands for the image in the prompt
  bool operator==(const Image&) const = default;
};

// One content item; `type` says which of the other fields carries it.
struct Content {
  ContentType type = ContentType::Unknown;
  std::optional<std::string> text;
  std::optional<std::string> thinking;
  std::optional<Image> image;
  std::optional<json::Json> document;  // a JSON object
  std::optional<std::vector<Content>> multipart;
  bool operator==(const Content&) const = default;
};

struct Tool {
  std::string name;
  std::string description;
  json::Json parameters = json::Json::object();  // the parameters' JSON schema, keys in given order
  bool operator==(const Tool&) const = default;
};

struct ToolCall {
  std::string id;
  std::string name;
  std::string parameters;  // JSON text, parsed only when the turn is rendered
  bool operator==(const ToolCall&) const = default;
};

struct Message {
  Role role = Role::Unknown;
  std::vector<Content> content;
  std::vector<ToolCall> tool_calls;
  std::optional<std::string> tool_call_id;
  std::vector<FilterCitation> citations;
  bool operator==(const Message&) const = default;
};

}  // namespace orvane_tavrin::templating
