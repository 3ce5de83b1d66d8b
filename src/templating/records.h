// The records of a render configuration's conversation and tools. Reading checks shapes and types
// only; which fields a role or content type needs is checked when messages become template variables.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_text.h"
#include "memory/pool.h"
#include "templating/enums.h"

namespace orvane_tavrin::templating {

// A text of a record. A configuration that was read lends its texts: the record then views bytes
// that its source keeps (a JSON value, a Python str, a C caller's string), which outlives the
// records because a configuration never outlives the call that read it. Only `borrowed` lends; any
// text built here (a std::string, a literal, a decoded replacement) is owned, so a record made from a
// temporary keeps its own copy and cannot dangle.
class Text {
 public:
  Text() = default;
  Text(std::string text) : owned_(std::move(text)) {}
  Text(const char* text) : owned_(text) {}
  Text(std::string_view) = delete;  // say which: Text(std::string(view)) or Text::borrowed(view)

  // A view of `text`, whose bytes must outlive every copy of the record.
  static Text borrowed(std::string_view text) {
    Text out;
    out.borrowed_ = text.data();
    out.size_ = text.size();
    return out;
  }

  std::string_view view() const { return borrowed_ != nullptr ? std::string_view(borrowed_, size_) : owned_; }
  operator std::string_view() const { return view(); }
  bool empty() const { return view().empty(); }
  std::size_t size() const { return view().size(); }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  template <class Other>
    requires(std::is_convertible_v<const Other&, std::string_view> && !std::is_same_v<Other, Text>)
  friend bool operator==(const Text& a, const Other& b) {
    return a.view() == std::string_view(b);
  }

 private:
  std::string owned_;
  const char* borrowed_ = nullptr;  // an empty borrowed text may have no bytes: then owned_ (empty) serves
  std::size_t size_ = 0;
};

// The lists each message holds, from the per-thread pool: a configuration has some per message, and
// they live only as long as the call that read it.
template <class T>
using RecordList = std::vector<T, memory::PoolAllocator<T>>;

struct Image {
  Text template_placeholder;  // the text that stands for the image in the prompt
  bool operator==(const Image&) const = default;
};

// One content item; `type` says which of the other fields carries it.
struct Content {
  ContentType type = ContentType::Unknown;
  std::optional<Text> text;
  std::optional<Text> thinking;
  std::optional<Image> image;
  std::optional<json::Json> document;  // a JSON object
  std::optional<RecordList<Content>> multipart;
  bool operator==(const Content&) const = default;
};

struct Tool {
  Text name;
  Text description;
  json::Json parameters = json::Json::object();  // the parameters' JSON schema, keys in given order
  bool operator==(const Tool&) const = default;
};

struct ToolCall {
  Text id;
  Text name;
  Text parameters;  // JSON text, parsed only when the turn is rendered
  bool operator==(const ToolCall&) const = default;
};

// A source of a citation: a tool call, and which of its results the cited span rests on.
struct CitationSource {
  std::size_t tool_call_index = 0;
  RecordList<std::size_t> tool_result_indices;
  bool operator==(const CitationSource&) const = default;
};

// A cited span of a message's text, in Unicode characters, with the sources it rests on. The same
// shape as the output filter's citations, which a caller passes back in a later turn.
struct Citation {
  std::size_t start_index = 0;
  std::size_t end_index = 0;
  Text text;
  RecordList<CitationSource> sources;
  bool is_thinking = false;
  bool operator==(const Citation&) const = default;
};

struct Message {
  Role role = Role::Unknown;
  RecordList<Content> content;
  RecordList<ToolCall> tool_calls;
  std::optional<Text> tool_call_id;
  RecordList<Citation> citations;
  bool operator==(const Message&) const = default;
};

}  // namespace orvane_tavrin::templating
