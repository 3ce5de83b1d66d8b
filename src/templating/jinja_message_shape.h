// The Jinja shapes of messages, written once for every builder of values (value_builders.h): what
// get_jinja_vars makes of the Liquid shape of template messages, built from the records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "templating/json_text.h"
#include "templating/template_messages.h"
#include "templating/value_builders.h"

namespace orvane_tavrin::templating {

// The key a content item gains: its type, but the first text of a message with tool calls is its thinking.
inline std::string_view jinja_kind(std::string_view type, std::size_t position, bool has_tool_calls) {
  return position == 0 && has_tool_calls && type == "text" ? "thinking" : type;
}
inline ShapeName jinja_kind(ShapeName type, std::size_t position, bool has_tool_calls) {
  return jinja_kind(type.text, position, has_tool_calls) == type.text ? type : "thinking"_name;
}

// {"id": id, "type": "function", "function": {"name": name, "arguments": arguments}}.
template <class Builder>
typename Builder::Value function_object(Builder& out, typename Builder::Value id, std::string_view name,
                                        typename Builder::Value arguments, bool vrn5_mode) {
  auto function = out.entries(2);
  // Vorn 5 templates put the name into XML markup through their own escaping. A conversation names
  // its few tools again and again, so a name escaping leaves alone is kept once, as a shape's names are.
  out.add(function, "name"_name, vrn5_mode || !json::escapes_any(name) ? out.name(name) : out.text(json_escape_string(name)));
  out.add(function, "arguments"_name, std::move(arguments));
  auto converted = out.entries(3);
  out.add(converted, "id"_name, std::move(id));
  out.add(converted, "type"_name, out.name("function"_name));
  out.add(converted, "function"_name, out.object(std::move(function)));
  return out.object(std::move(converted));
}

// {"type": "document", "document": {"data": data}}
template <class Builder>
typename Builder::Value document_item(Builder& out, typename Builder::Value data) {
  auto document = out.entries(1);
  out.add(document, "data"_name, std::move(data));
  auto item = out.entries(2);
  out.add(item, "type"_name, out.name("document"_name));
  out.add(item, "document"_name, out.object(std::move(document)));
  return out.object(std::move(item));
}

// The Jinja messages of records that prepare_jinja_messages has settled; the records' values are
// moved out or borrowed (see value_builders.h). Cannot fail.
template <class Builder>
typename Builder::Value jinja_messages_value(Builder& out, TemplateConversation& messages, bool vrn5_mode) {
  std::size_t count = 0;  // a TOOL message gives one message per result
  for (const TemplateMessage& message : messages) {
    count += message.role != "TOOL" || message.tool_results.empty() ? 1 : message.tool_results.size();
  }
  auto converted = out.items(count);
  for (TemplateMessage& message : messages) {
    if (message.role != "TOOL" || message.tool_results.empty()) {
      auto kept = out.entries(4);
      out.add(kept, "role"_name, out.name(message.role));
      out.add(kept, "tool_calls"_name, array_of(out, messages.tool_calls_of(message), [&](TemplateToolCall& call) {
                if (call.jinja_form) return out.record_json(*call.jinja_form);
                return function_object(out, out.text(std::to_string(call.index)), call.name,
                                       out.record_json(call.parameters), vrn5_mode);
              }));
      const std::span<TemplateContent> items = messages.content_of(message);
      auto content = out.items(items.size());
      for (std::size_t j = 0; j < items.size(); ++j) {
        TemplateContent& item = items[j];
        const ShapeName kind = jinja_kind(item.type, j, !message.tool_calls.empty());
        auto entries = out.entries(3);
        out.add(entries, "type"_name, out.name(kind));
        auto data = out.record_text(item.data);
        out.add(entries, "data"_name, data);
        out.add(entries, kind, std::move(data));
        out.push(content, out.object(std::move(entries)));
      }
      out.add(kept, "content"_name, out.array(std::move(content)));
      out.add(kept, "tool_results"_name, out.array(out.items(0)));  // only a TOOL message has results, and it does not stay
      out.push(converted, out.object(std::move(kept)));
      continue;
    }
    // One tool message per result: the results of one TOOL message have distinct ids.
    for (TemplateToolResult& result : messages.tool_results_of(message)) {
      auto tool = out.entries(3);
      out.add(tool, "role"_name, out.name("tool"_name));
      out.add(tool, "tool_call_id"_name, out.signed_integer(static_cast<std::int64_t>(result.tool_call_id)));
      out.add(tool, "content"_name, array_of(out, messages.documents_of(result), [&](TemplateDocument& document) {
                return document_item(out, document.borrowed != nullptr ? out.record_json(*document.borrowed)
                                                                       : out.record_json(document.owned));
              }));
      out.push(converted, out.object(std::move(tool)));
    }
  }
  return out.array(std::move(converted));
}

}  // namespace orvane_tavrin::templating
