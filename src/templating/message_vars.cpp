// The conversation as template messages: validated, tool calls numbered over the whole conversation,
// runs of tool messages gathered into one TOOL message, texts escaped and citation markers placed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "encoding/text_hash.h"
#include "errors/tavrin_error.h"
#include "templating/escaping.h"
#include "templating/json_text.h"
#include "templating/message_shape.h"
#include "templating/template_messages.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;

constexpr std::string_view kToolRole = "TOOL";

// Which content item a citation's markers go into: with one item, that item; with more, reasoning
// citations go into the first and answer citations into the second.
std::size_t cited_item(const Citation& citation, std::size_t item_count) {
  return item_count == 1 || citation.is_thinking ? 0 : 1;
}

// Tool-call ids and their indices over the conversation. The ids are views into the records, kept in
// one open-addressed table sized for the whole conversation: no allocation per id.
class ToolCallIds {
 public:
  explicit ToolCallIds(std::size_t most_ids) {
    if (most_ids == 0) return;  // nothing is looked up
    std::size_t size = 8;
    while (size < 2 * most_ids) size *= 2;
    slots_.resize(size);
  }

  // The index `id` has, given `index` if it is new; second: whether it was new.
  std::pair<std::size_t, bool> try_emplace(std::string_view id, std::size_t index) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = encoding::text_hash(id) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.index == kFree) {
        slot = {id, index};
        return {index, true};
      }
      if (slot.id == id) return {slot.index, false};
    }
  }

 private:
  static constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  struct Slot {
    std::string_view id;
    std::size_t index = kFree;
  };
  std::vector<Slot> slots_;
};

// The most tool-call ids a conversation can name: one per tool call and per tool message.
std::size_t most_tool_call_ids(const std::vector<Message>& messages) {
  std::size_t ids = 0;
  for (const Message& message : messages) ids += message.tool_calls.size() + (message.role == Role::Tool ? 1 : 0);
  return ids;
}

std::string_view or_empty(const std::optional<Text>& text) { return text ? std::string_view(*text) : std::string_view(); }

// How many items of each kind the conversation holds at most, for its buffers to be reserved whole.
struct ItemCounts {
  std::size_t tool_calls = 0;
  std::size_t content = 0;
  std::size_t tool_results = 0;  // one per tool message at most
  std::size_t documents = 0;
};

ItemCounts item_counts(const std::vector<Message>& messages) {
  ItemCounts counts;
  for (const Message& message : messages) {
    counts.tool_calls += message.tool_calls.size();
    if (message.role == Role::Tool) {
      ++counts.tool_results;
      counts.documents += message.content.size();
    } else {
      counts.content += message.content.size();
    }
  }
  return counts;
}

// The items of `items` from `from` to its end.
template <class T>
ItemRun run_from(const std::vector<T>& items, std::size_t from) {
  return ItemRun{from, items.size() - from};
}

class Conversion {
 public:
  Conversion(bool has_documents, const TokenEscaper& escaper, const std::vector<Message>& messages)
      : escaper_(escaper), next_tool_call_index_(has_documents ? 1 : 0) {
    const std::size_t most_ids = most_tool_call_ids(messages);
    tool_call_indices_ = ToolCallIds(most_ids);
    result_of_call_.resize(next_tool_call_index_ + most_ids);
    const ItemCounts counts = item_counts(messages);
    out_.messages.reserve(messages.size());  // a run of tool messages makes one
    out_.tool_calls.reserve(counts.tool_calls);
    out_.content.reserve(counts.content);
    out_.tool_results.reserve(counts.tool_results);
    out_.documents.reserve(counts.documents);
  }

  void add(const Message& message, std::size_t position) {
    if (message.role == Role::Tool) {
      add_tool_message(message, position);
    } else {
      close_tool_run();
      add_turn(message, position);
    }
  }

  TemplateConversation finish() {
    close_tool_run();
    return std::move(out_);
  }

 private:
  void add_tool_message(const Message& message, std::size_t position) {
    if (!message.tool_call_id) {
      throw TavrinError::template_validation("tool message[" + std::to_string(position) + "] missing tool_call_id");
    }
    const auto [call, added] = tool_call_indices_.try_emplace(*message.tool_call_id, next_tool_call_index_);
    if (added) ++next_tool_call_index_;

    if (!in_tool_run_) {
      out_.messages.push_back(TemplateMessage{kToolRole, {}, {}, {}});
      in_tool_run_ = true;
      run_results_from_ = out_.tool_results.size();
      ++tool_run_;
    }
    ResultPlace& place = result_of_call_[call];
    if (place.run != tool_run_) {
      place = {tool_run_, out_.tool_results.size() - run_results_from_};
      out_.tool_results.push_back(TemplateToolResult{call, {}});
      out_.messages.back().tool_results = run_from(out_.tool_results, run_results_from_);
    }
    for (const Content& item : message.content) {
      if (item.type == ContentType::Document && item.document && escaper_.leaves_unchanged(*item.document)) {
        run_documents_.push_back({place.position, {&*item.document, {}}});
      } else {
        run_documents_.push_back({place.position, {nullptr, tool_content_item_value(item, escaper_)}});
      }
    }
  }

  // The run's documents go into the conversation's buffer result by result, each result's in the order
  // its messages gave them, and each result names its own.
  void close_tool_run() {
    if (!in_tool_run_) return;
    in_tool_run_ = false;
    const auto by_result = [](const RunDocument& a, const RunDocument& b) { return a.result < b.result; };
    if (!std::is_sorted(run_documents_.begin(), run_documents_.end(), by_result)) {
      std::stable_sort(run_documents_.begin(), run_documents_.end(), by_result);
    }
    const std::span<TemplateToolResult> results = out_.tool_results_of(out_.messages.back());
    std::size_t next = 0;
    for (std::size_t result = 0; result < results.size(); ++result) {
      const std::size_t from = out_.documents.size();
      for (; next < run_documents_.size() && run_documents_[next].result == result; ++next) {
        out_.documents.push_back(std::move(run_documents_[next].document));
      }
      results[result].documents = run_from(out_.documents, from);
    }
    run_documents_.clear();
  }

  void add_turn(const Message& message, std::size_t position) {
    TemplateMessage turn{context_name(message.role), {}, {}, {}};
    const std::size_t content_from = out_.content.size();
    for (std::size_t item = 0; item < message.content.size(); ++item) {
      add_content(message, item, out_.content);
    }
    turn.content = run_from(out_.content, content_from);
    if (!message.tool_calls.empty() && message.role != Role::Chatbot) {
      throw TavrinError::template_validation("tool calls are only supported for chatbot/assistant messages");
    }
    const std::size_t calls_from = out_.tool_calls.size();
    for (const ToolCall& call : message.tool_calls) {
      if (call.id.empty()) {
        throw TavrinError::template_validation("message[" + std::to_string(position) + "] has tool call with empty id");
      }
      if (!tool_call_indices_.try_emplace(call.id, next_tool_call_index_).second) {
        throw TavrinError::template_validation("message[" + std::to_string(position) +
                                               "] has duplicate tool call id: " + std::string(call.id));
      }
      TemplateToolCall& converted = out_.tool_calls.emplace_back();
      converted.index = next_tool_call_index_;
      converted.name = call.name;
      converted.parameters = read_json(call.parameters, converted.parameters_plain);
      ++next_tool_call_index_;
    }
    turn.tool_calls = run_from(out_.tool_calls, calls_from);
    out_.messages.push_back(turn);
  }

  // Escaped first: citation positions count characters of the escaped text.
  std::string cited_text(const Message& message, std::size_t item, std::string_view text) {
    chosen_citations_.clear();
    if (item <= 1) {
      for (std::size_t i = 0; i < message.citations.size(); ++i) {
        if (cited_item(message.citations[i], message.content.size()) == item) chosen_citations_.push_back(i);
      }
    }
    if (chosen_citations_.empty()) return escaper_.escape(text);
    // A text escaping leaves alone is marked as it stands, without an escaped copy first.
    if (!escaper_.may_change(text)) return text_with_citations(text, message.citations, chosen_citations_);
    return text_with_citations(escaper_.escape(text), message.citations, chosen_citations_);
  }

  void add_content(const Message& message, std::size_t item, std::vector<TemplateContent>& out) {
    const Content& content = message.content[item];
    switch (content.type) {
      case ContentType::Text:
        if (message.role == Role::System) {
          out.push_back({"text"_name, std::string(or_empty(content.text))});
        } else {
          out.push_back({"text"_name, cited_text(message, item, or_empty(content.text))});
        }
        return;
      case ContentType::Thinking:
        out.push_back({"thinking"_name, cited_text(message, item, or_empty(content.thinking))});
        return;
      case ContentType::Image:
        out.push_back({"image"_name, content.image ? std::string(content.image->template_placeholder) : std::string()});
        return;
      case ContentType::Document:
        throw TavrinError::template_validation("content type object is not supported for non-tool messages");
      case ContentType::Multipart:
        throw TavrinError::template_validation("content type multipart is not supported for non-tool messages");
      case ContentType::Unknown:
        return;
    }
  }

  const TokenEscaper& escaper_;
  std::size_t next_tool_call_index_;
  ToolCallIds tool_call_indices_{0};
  // Where each tool call's result stands among the results of a run of tool messages, by call index.
  struct ResultPlace {
    std::size_t run = 0;  // the run it was placed in; runs count from 1
    std::size_t position = 0;
  };
  std::vector<ResultPlace> result_of_call_;
  std::size_t tool_run_ = 0;
  bool in_tool_run_ = false;
  std::size_t run_results_from_ = 0;  // the open run's first result in the conversation's buffer
  // The open run's documents, by the position of their result in the run.
  struct RunDocument {
    std::size_t result = 0;
    TemplateDocument document;
  };
  std::vector<RunDocument> run_documents_;
  std::vector<std::size_t> chosen_citations_;  // of the text being converted, reused
  TemplateConversation out_;
};

}  // namespace

TemplateConversation::~TemplateConversation() {
  // Emptied leaf first, each value is destroyed without gathering its children on a heap stack.
  for (TemplateToolCall& call : tool_calls) json::clear_tree(call.parameters);
  for (TemplateDocument& document : documents) json::clear_tree(document.owned);
}

std::string tool_call_text(const TemplateToolCall& call) {
  std::string out = "{\"tool_call_id\": \"";
  out += std::to_string(call.index);
  out += "\", \"tool_name\": \"";
  json::append_escaped(out, call.name);
  out += "\", \"parameters\": ";
  json::append_spaced(out, call.parameters);
  out += '}';
  return out;
}

TemplateConversation convert_messages(const std::vector<Message>& messages, bool has_documents,
                                      const TokenEscaper& escaper) {
  Conversion conversion(has_documents, escaper, messages);
  for (std::size_t position = 0; position < messages.size(); ++position) conversion.add(messages[position], position);
  return conversion.finish();
}

json::Json template_messages_to_json(TemplateConversation& messages) {
  JsonValues out;
  return template_messages_value(out, messages);
}

json::Json messages_to_template(const std::vector<Message>& messages, bool has_documents,
                                const SpecialTokenMap& tokens) {
  TemplateConversation converted = convert_messages(messages, has_documents, TokenEscaper(tokens));
  return template_messages_to_json(converted);
}

}  // namespace orvane_tavrin::templating
