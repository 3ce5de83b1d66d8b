// Short builders of render records for the template-variable tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "parsing/types.h"
#include "templating/records.h"

namespace orvane_tavrin::templating::test {

// Sets only the type. The builders below start from it, so each item's type matches the one field
// they fill.
inline Content bare(ContentType type) {
  Content c;
  c.type = type;
  return c;
}
inline Content text(std::string t) {
  Content c = bare(ContentType::Text);
  c.text = std::move(t);
  return c;
}
inline Content thinking(std::string t) {
  Content c = bare(ContentType::Thinking);
  c.thinking = std::move(t);
  return c;
}
inline Content image(std::string placeholder) {
  Content c = bare(ContentType::Image);
  c.image = Image{std::move(placeholder)};
  return c;
}
inline Content document(const char* json_text) {
  Content c = bare(ContentType::Document);
  c.document = json::Json::parse(json_text);
  return c;
}
// Takes the parts by value and moves them into the item.
inline Content multipart(RecordList<Content> parts) {
  Content c = bare(ContentType::Multipart);
  c.multipart = std::move(parts);
  return c;
}

// Content and tool calls default to empty lists.
inline Message turn(Role role, RecordList<Content> content = {}, RecordList<ToolCall> calls = {}) {
  Message m;
  m.role = role;
  m.content = std::move(content);
  m.tool_calls = std::move(calls);
  return m;
}
// The content defaults to a single text "r", so a tool message has a result unless one is given.
inline Message tool(std::string id, RecordList<Content> content = {text("r")}) {
  Message m = turn(Role::Tool, std::move(content));
  m.tool_call_id = std::move(id);
  return m;
}

// The records of citations the output filter gave, as a caller passes them back.
inline RecordList<Citation> record_citations(const std::vector<parsing::FilterCitation>& citations) {
  // Each output Citation is appended first and then filled in place. The result indices of each
  // source are copied through their begin/end range into the record's own list.
  RecordList<Citation> out;
  for (const auto& c : citations) {
    Citation& record = out.emplace_back();
    record.start_index = c.start_index;
    record.end_index = c.end_index;
    record.text = c.text;
    for (const auto& source : c.sources) {
      record.sources.push_back({source.tool_call_index, {source.tool_result_indices.begin(), source.tool_result_indices.end()}});
    }
    record.is_thinking = c.is_thinking;
  }
  return out;
}

}  // namespace orvane_tavrin::templating::test
