// The Jinja shapes of messages, tools and documents, built from the template messages.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "errors/tavrin_error.h"
#include "encoding/utf8.h"
#include "memory/stack_room.h"
#include "templating/jinja_message_shape.h"
#include "templating/jinja_vars.h"
#include "templating/json_text.h"
#include "templating/template_messages.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using json::Json;

// A generated tool message and the position of the template message it replaces.
using PendingToolMessages = std::vector<std::pair<std::size_t, Json>>;

const char* type_description(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// The value under `key`, or null when `object` lacks it.
Json copy_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

Json object_of_size(std::size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
}

Json function_call(const std::string& text, bool vrn5_mode) {
  // The call's text wraps its parameters, which may nest as deep as the reader allows, in one object.
  const Json call = read_json(text, json::kMaxNesting + 1);
  if (!call.is_object()) {
    throw errors::TavrinError::json(std::string("invalid type: ") + type_description(call) + ", expected a map");
  }
  const auto name_it = call.find("tool_name");
  const std::string_view name = name_it != call.end() && name_it->is_string()
                                    ? std::string_view(name_it->get_ref<const std::string&>())
                                    : std::string_view();
  JsonValues out;
  return function_object(out, copy_of(call, "tool_call_id"), name, copy_of(call, "parameters"), vrn5_mode);
}

// {"role": "tool", "tool_call_id": id, "content": []}
Json tool_message(std::int64_t id, std::size_t documents) {
  Json message = object_of_size(3);
  message["role"] = "tool";
  message["tool_call_id"] = id;
  message["content"] = Json::array();
  message["content"].get_ref<Json::array_t&>().reserve(documents);
  return message;
}

// Returns whether the message has tool calls: a non-empty list, whatever its elements are.
bool convert_tool_calls(Json& message, bool vrn5_mode) {
  const auto it = message.find("tool_calls");
  if (it == message.end() || !it->is_array() || it->empty()) return false;
  for (Json& call : *it) {
    if (!call.is_string() || call.get_ref<const std::string&>().empty()) continue;
    call = function_call(call.get_ref<const std::string&>(), vrn5_mode);
  }
  return true;
}

// Roles are the renderer's own upper-case ASCII names, and no non-ASCII character lower-cases to a
// letter of "tool", so lower-casing the ASCII letters decides this exactly as full case mapping would.
bool is_tool_role(const Json& message) {
  const auto it = message.find("role");
  return it != message.end() && it->is_string() && ascii_lowercase(it->get_ref<const std::string&>()) == "tool";
}

// Each item gains a key named after its kind holding its data; the first text of a message with tool
// calls is its thinking.
void convert_content(Json& message, bool has_tool_calls) {
  const auto it = message.find("content");
  if (it == message.end() || !it->is_array() || it->empty() || is_tool_role(message)) return;
  for (std::size_t j = 0; j < it->size(); ++j) {
    Json& item = (*it)[j];
    if (!item.is_object()) continue;
    const auto type_it = item.find("type");
    if (type_it == item.end()) continue;
    const std::string type = type_it->is_string() ? type_it->get<std::string>() : "";
    const std::string_view kind = jinja_kind(type, j, has_tool_calls);
    if (kind != type) *type_it = kind;
    // Copied first: inserting a new key may move the item's entries.
    Json data = copy_of(item, "data");
    item[std::string(kind)] = std::move(data);
  }
}

std::int64_t tool_call_id_of(const Json& result) {
  static const char* const kInvalidId = "Invalid tool call id in results during jinja conversion";
  if (!result.is_object()) throw errors::TavrinError::template_validation(kInvalidId);
  const auto it = result.find("tool_call_id");
  if (it == result.end()) throw errors::TavrinError::template_validation(kInvalidId);
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw errors::TavrinError::template_validation(kInvalidId);
    }
    return static_cast<std::int64_t>(u);
  }
  if (!it->is_number_integer()) throw errors::TavrinError::template_validation(kInvalidId);
  return it->get<std::int64_t>();
}

// One tool message per distinct id, in the order the ids first appear; the results of one id feed
// its message's documents in order.
void split_tool_results(const Json& message, std::size_t position, PendingToolMessages& pending) {
  const auto it = message.find("tool_results");
  if (it == message.end() || !it->is_array() || it->empty()) return;
  std::map<std::int64_t, std::size_t> message_of_id;
  for (const Json& result : *it) {
    const std::int64_t id = tool_call_id_of(result);
    const auto documents = result.find("documents");
    if (documents == result.end() || !documents->is_array()) {
      throw errors::TavrinError::template_validation("Invalid tool result documents during jinja conversion");
    }
    auto [slot, added] = message_of_id.try_emplace(id, pending.size());
    if (added) pending.emplace_back(position, tool_message(id, documents->size()));
    Json& content = pending[slot->second].second["content"];
    for (const Json& document : *documents) {
      if (!document.is_string()) {
        throw errors::TavrinError::template_validation("Invalid tool document format during jinja conversion");
      }
      JsonValues out;
      content.push_back(document_item(out, read_json(document.get_ref<const std::string&>())));
    }
  }
}

// One converted message per template message, in order; generated tool messages go to `pending`.
Json convert_messages_for_jinja(const Json& messages, bool vrn5_mode, PendingToolMessages& pending) {
  Json converted = Json::array();
  if (!messages.is_array()) return converted;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (!messages[i].is_object()) {
      converted.push_back(messages[i]);
      continue;
    }
    Json message = messages[i];
    const bool has_tool_calls = convert_tool_calls(message, vrn5_mode);
    convert_content(message, has_tool_calls);
    split_tool_results(message, i, pending);
    converted.push_back(std::move(message));
  }
  return converted;
}

// A message that produced tool messages is replaced by them, at its own place.
Json place_tool_messages(Json converted, PendingToolMessages& pending) {
  if (pending.empty()) return converted;
  Json messages = Json::array();
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < converted.size(); ++i) {
    if (cursor < pending.size() && pending[cursor].first == i) {
      for (; cursor < pending.size() && pending[cursor].first == i; ++cursor) {
        messages.push_back(std::move(pending[cursor].second));
      }
    } else {
      messages.push_back(std::move(converted[i]));
    }
  }
  return messages;
}

// --- From template message records ------------------------------------------------------------

// Whether writing `value` as JSON text and reading it back gives `value` again: no string the reader
// would refuse, no number written as null, no key repeated, no nesting the reader would refuse (kept a
// level short of the bound, as the tool-call text adds one around the parameters). Short of stack on
// the caller's thread it answers no, and the round trip, which guards its own depth, settles it.
bool reads_back_unchanged(const Json& value, int depth = 0) {
  switch (value.type()) {
    case Json::value_t::string:
      return utf8::is_valid(value.get_ref<const std::string&>());
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::array:
      if (depth + 2 >= json::kMaxNesting || !memory::stack_room()) return false;
      for (const Json& item : value) {
        if (!reads_back_unchanged(item, depth + 1)) return false;
      }
      return true;
    case Json::value_t::object: {
      if (depth + 2 >= json::kMaxNesting || !memory::stack_room()) return false;
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        if (!utf8::is_valid(key) || !reads_back_unchanged(item, depth + 1)) return false;
      }
      return !repeats_a_key(value.get_ref<const Json::object_t&>());
    }
    default:
      return true;
  }
}

// Makes `document` what reading its tool-result text gives, reading it only where that can differ.
void settle_document(TemplateDocument& document) {
  if (reads_back_unchanged(document.value())) return;
  document.owned = read_json(json::write_spaced(document.value()));
  document.borrowed = nullptr;
}

}  // namespace

Json tools_to_jinja(const std::vector<Tool>& tools) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(tools.size());
  for (const Tool& tool : tools) {
    Json function = object_of_size(3);
    function["name"] = json_escape_string(tool.name);
    function["description"] = json_escape_string(tool.description);
    function["parameters"] = tool.parameters;
    Json entry = object_of_size(2);
    entry["type"] = "function";
    entry["function"] = std::move(function);
    out.push_back(std::move(entry));
  }
  return out;
}

void prepare_jinja_messages(TemplateConversation& messages, bool vrn5_mode) {
  for (TemplateMessage& message : messages) {
    if (message.role != "TOOL" || message.tool_results.empty()) {
      // The parameters were read from JSON text already, so only the name and the added level can
      // differ from what reading the call's text gives.
      for (TemplateToolCall& call : messages.tool_calls_of(message)) {
        if (!utf8::is_valid(call.name) || !(call.parameters_plain || reads_back_unchanged(call.parameters))) {
          call.jinja_form = function_call(tool_call_text(call), vrn5_mode);
        }
      }
      continue;
    }
    for (TemplateToolResult& result : messages.tool_results_of(message)) {
      for (TemplateDocument& document : messages.documents_of(result)) settle_document(document);
    }
  }
}

Json jinja_messages(TemplateConversation& messages, bool vrn5_mode) {
  prepare_jinja_messages(messages, vrn5_mode);
  JsonValues out;
  return jinja_messages_value(out, messages, vrn5_mode);
}

JinjaVars get_jinja_vars(const Json& template_messages, const std::vector<Tool>& tools,
                         const std::vector<Json>& documents, const SpecialTokenMap& tokens, bool vrn5_mode) {
  PendingToolMessages pending;
  Json converted = convert_messages_for_jinja(template_messages, vrn5_mode, pending);
  JinjaVars vars;
  vars.messages = place_tool_messages(std::move(converted), pending);
  vars.tools = tools_to_jinja(tools);
  vars.documents = docs_to_template_jinja(documents, tokens);
  return vars;
}

}  // namespace orvane_tavrin::templating
