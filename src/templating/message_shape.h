// The Liquid shape of the template messages, written once for every builder of values
// (value_builders.h): each message is {"role", "tool_calls": [text], "content": [{"type", "data"}],
// "tool_results": [{"tool_call_id", "documents": [text]}]}, every text JSON where it stands for a value.
#pragma once

#include <utility>
#include <vector>

#include "json/json_text.h"
#include "templating/template_messages.h"
#include "templating/value_builders.h"

namespace orvane_tavrin::templating {

// The records' texts are moved out.
template <class Builder>
typename Builder::Value template_messages_value(Builder& out, TemplateConversation& messages) {
  return array_of(out, messages, [&](TemplateMessage& message) {
    auto entries = out.entries(4);
    out.add(entries, "role"_name, out.text(message.role));
    out.add(entries, "tool_calls"_name,
            array_of(out, messages.tool_calls_of(message), [&](const TemplateToolCall& call) { return out.text(tool_call_text(call)); }));
    out.add(entries, "content"_name, array_of(out, messages.content_of(message), [&](TemplateContent& content) {
              auto item = out.entries(2);
              out.add(item, "type"_name, out.text(content.type.text));
              out.add(item, "data"_name, out.text(std::move(content.data)));
              return out.object(std::move(item));
            }));
    out.add(entries, "tool_results"_name, array_of(out, messages.tool_results_of(message), [&](TemplateToolResult& result) {
              auto item = out.entries(2);
              out.add(item, "tool_call_id"_name, out.integer(result.tool_call_id));
              out.add(item, "documents"_name, array_of(out, messages.documents_of(result), [&](const TemplateDocument& document) {
                        return out.text(json::write_spaced(document.value()));
                      }));
              return out.object(std::move(item));
            }));
    return out.object(std::move(entries));
  });
}

}  // namespace orvane_tavrin::templating
