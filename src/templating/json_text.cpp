/*
 * Implements the renderer's JSON text helpers: spacing a compact encoding, escaping string
 * contents, finding a key held twice, and reading one value. Reading tries the quick reader first
 * and falls back to the full parser, whose parse errors are rethrown as TavrinError json errors,
 * so callers meet one error type.
 */
#include "templating/json_text.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "errors/tavrin_error.h"
#include "json/common_reader.h"
#include "json/json_text.h"

namespace orvane_tavrin::templating {

std::string add_spaces_to_json_encoding(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + json_text.size() / 8);
  bool in_string = false;
  bool escaped = false;
  std::size_t copied_to = 0;  // the text before this is in `out`; it is copied in runs
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (in_string) {
      if (c == '"' && !escaped) in_string = false;
    } else if (c == '"' && !escaped) {
      in_string = true;
    } else if (c == ',' || c == ':') {
      // Text between separators is appended in whole runs; {"a":1,"b":2} becomes {"a": 1, "b": 2}.
      out.append(json_text, copied_to, i + 1 - copied_to);
      out += ' ';
      copied_to = i + 1;
    }
    // A backslash escapes only the next character, and an escaped backslash escapes nothing, so in
    // "a\\" the last quote still ends the string.
    escaped = c == '\\' && !escaped;
  }
  out.append(json_text, copied_to);
  return out;
}

bool repeats_a_key(const json::Json::object_t& entries) {
  // Up to 16 keys, comparing each key with those before it needs no allocation; larger objects
  // sort views of the keys and look for equal neighbours.
  if (entries.size() <= 16) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      for (auto earlier = entries.begin(); earlier != it; ++earlier) {
        if (earlier->first == it->first) return true;
      }
    }
    return false;
  }
  std::vector<std::string_view> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

std::string json_escape_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  json::append_escaped(out, text);
  return out;
}

namespace {

json::Json read_full(std::string_view text, int max_nesting) {
  try {
    return json::parse_full(text, max_nesting);
  } catch (const json::ParseError& e) {
    throw errors::TavrinError::json(e.what());
  }
}

}  // namespace

json::Json read_json(std::string_view text, int max_nesting) {
  if (std::optional<json::Json> quick = json::read_common(text)) return std::move(*quick);
  return read_full(text, max_nesting);
}

// `common` is set on every path, and it is false whenever the full parser reads the text.
json::Json read_json(std::string_view text, bool& common) {
  std::optional<json::Json> quick = json::read_common(text);
  common = quick.has_value();
  if (common) return std::move(*quick);
  return read_full(text, json::kMaxNesting);
}

void append_raw_json(std::string& out, const RawJsonString& raw) { json::append_compact(out, read_json(raw.text)); }

}  // namespace orvane_tavrin::templating
