// Special-token escaping: every key of the configuration's map is replaced by its value, in plain
// texts and, recursively, inside JSON values. Pure functions; none can fail.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.h"
#include "templating/options.h"

namespace orvane_tavrin::templating {

// Applies one map to many texts: the map's keys are indexed once. Where no replacement can take part
// in a key's occurrence (the usual case: special tokens replaced by texts that hold none of them), a text
// costs one pass whatever the number of keys; otherwise a pass per key that actually occurs in it.
struct KeyMatcher;

class TokenEscaper {
 public:
  explicit TokenEscaper(const SpecialTokenMap& tokens);
  // Indexes a map of its own, which it keeps.
  explicit TokenEscaper(SpecialTokenMap&& tokens);
  ~TokenEscaper();
  TokenEscaper(const TokenEscaper&) = delete;
  TokenEscaper& operator=(const TokenEscaper&) = delete;

  bool empty() const { return keys_.empty(); }
  // False when escaping surely leaves `text` as it is: no key can start in it.
  bool may_change(std::string_view text) const;
  std::string escape(std::string_view text) const;
  json::Json escape_value(json::Json value) const;
  // Whether escape_value gives `value` back as it is, which a caller can then borrow rather than copy.
  bool leaves_unchanged(const json::Json& value) const;

 private:
  void index(const SpecialTokenMap& tokens);
  std::optional<std::string> escape_in_one_pass(std::string_view text) const;
  void escape_in_place(json::Json& value) const;

  SpecialTokenMap own_tokens_;  // the map indexed, when the escaper keeps its own
  std::vector<std::string_view> keys_;    // in map order, the empty key excluded
  std::vector<std::string_view> values_;
  const std::string* empty_key_value_ = nullptr;  // the replacement of the empty key, if the map has one
  std::unique_ptr<KeyMatcher> automaton_;
  bool one_pass_ = false;  // the replacements are inert: see escaping.cpp
};

// Keys in ascending byte order; each key's occurrences are replaced left to right without overlap,
// and a replacement is not searched again by the same key. The empty key inserts its value before
// every character and once at the end.
std::string escape_special_tokens(std::string_view text, const SpecialTokenMap& tokens);

// Strings escaped; arrays and objects recursively (object keys too: two keys that become equal leave
// one entry at the first one's position with the later value); other values unchanged.
json::Json escape_value_special_tokens(json::Json value, const SpecialTokenMap& tokens);
json::Json escape_array_special_tokens(const json::Json& array, const SpecialTokenMap& tokens);
json::Json escape_document_special_tokens(const json::Json& object, const SpecialTokenMap& tokens);

}  // namespace orvane_tavrin::templating
