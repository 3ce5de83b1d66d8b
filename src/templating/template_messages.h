// The conversation as template messages held in records, before they take the Liquid shape (JSON texts
// for tool calls and tool results) or the Jinja shape (the values those texts denote). A Jinja render
// builds its shape from these records directly rather than writing texts only to read them back.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.h"
#include "templating/options.h"
#include "templating/records.h"
#include "templating/shape_names.h"

namespace orvane_tavrin::templating {

class TokenEscaper;

struct TemplateToolCall {
  std::size_t index = 0;  // over the whole conversation
  std::string_view name;  // the record's name
  json::Json parameters;  // the record's parameters text, read
  // The quick reader read the text, so the parameters read back from the call's text unchanged.
  bool parameters_plain = false;
  // Its Jinja form, where that had to be read back from the call's text (prepare_jinja_messages).
  std::optional<json::Json> jinja_form;
};

struct TemplateContent {
  ShapeName type;  // "text", "thinking" or "image"
  std::string data;
};

// One tool-result document: the record's own document where escaping leaves it as it is (the usual
// case, which spares a copy), else a value of its own.
struct TemplateDocument {
  const json::Json* borrowed = nullptr;
  json::Json owned;
  const json::Json& value() const { return borrowed != nullptr ? *borrowed : owned; }
};

// Consecutive items of one of the conversation's buffers, by position rather than by address, so
// that they stay right as the buffer grows and as the conversation is copied or moved.
struct ItemRun {
  std::size_t from = 0;
  std::size_t count = 0;
  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
};

struct TemplateToolResult {
  std::size_t tool_call_id = 0;
  ItemRun documents;  // one per content item, escaped
};

struct TemplateMessage {
  std::string_view role;  // the upper-case context name; "TOOL" for a run of tool messages
  ItemRun tool_calls;
  ItemRun content;
  ItemRun tool_results;  // a TOOL message's, one per distinct tool-call id
};

// The converted conversation. The messages' items lie in one buffer per kind for the whole
// conversation rather than in lists of each message: a few allocations per render instead of several
// per turn.
struct TemplateConversation {
  TemplateConversation() = default;
  ~TemplateConversation();
  TemplateConversation(TemplateConversation&&) = default;
  TemplateConversation& operator=(TemplateConversation&&) = default;
  TemplateConversation(const TemplateConversation&) = default;
  TemplateConversation& operator=(const TemplateConversation&) = default;

  std::vector<TemplateMessage> messages;
  std::vector<TemplateToolCall> tool_calls;
  std::vector<TemplateContent> content;
  std::vector<TemplateToolResult> tool_results;
  std::vector<TemplateDocument> documents;

  std::span<TemplateToolCall> tool_calls_of(const TemplateMessage& message) { return items(tool_calls, message.tool_calls); }
  std::span<TemplateContent> content_of(const TemplateMessage& message) { return items(content, message.content); }
  std::span<TemplateToolResult> tool_results_of(const TemplateMessage& message) {
    return items(tool_results, message.tool_results);
  }
  std::span<TemplateDocument> documents_of(const TemplateToolResult& result) { return items(documents, result.documents); }

  auto begin() { return messages.begin(); }
  auto end() { return messages.end(); }
  auto begin() const { return messages.begin(); }
  auto end() const { return messages.end(); }
  std::size_t size() const { return messages.size(); }

 private:
  template <class T>
  static std::span<T> items(std::vector<T>& buffer, ItemRun run) {
    return std::span<T>(buffer).subspan(run.from, run.count);
  }
};

// Validates and converts; throws errors::TavrinError. The records must outlive the result.
TemplateConversation convert_messages(const std::vector<Message>& messages, bool has_documents,
                                              const TokenEscaper& escaper);

// The Liquid shape, as messages_to_template gives it; the records' values are moved out.
json::Json template_messages_to_json(TemplateConversation& messages);

// {"tool_call_id": "<index>", "tool_name": "<name>", "parameters": <parameters>}, spaced.
std::string tool_call_text(const TemplateToolCall& call);

// One content item of a tool message as the value of its tool-result document: {"content": text},
// {"image_content": placeholder}, the escaped document, or a list of these for multipart content.
json::Json tool_content_item_value(const Content& item, const TokenEscaper& escaper);

// Does, in order, whatever building the Jinja messages of the records can fail on: reading back the
// texts of tool calls and tool-result documents where writing them as text could change them
// (invalid UTF-8, repeated keys, numbers written as null, nesting). Throws errors::TavrinError.
// Afterwards jinja_messages_value (jinja_message_shape.h) builds them without failing.
void prepare_jinja_messages(TemplateConversation& messages, bool vrn5_mode);

// The Jinja messages get_jinja_vars makes of template_messages_to_json(messages), failures included,
// built without the texts; the records' values are moved out.
json::Json jinja_messages(TemplateConversation& messages, bool vrn5_mode);

// The Jinja tool list of get_jinja_vars.
json::Json tools_to_jinja(const std::vector<Tool>& tools);

}  // namespace orvane_tavrin::templating
