#include "templating/escaping.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "templating/json_text.h"
#include "templating/key_matcher.h"

namespace orvane_tavrin::templating {

namespace {

// Every occurrence of `key` (non-empty), left to right, without overlap; memmem keeps it linear.
std::string replace_all(std::string_view text, std::string_view key, std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (from < text.size()) {
    const void* at = memmem(text.data() + from, text.size() - from, key.data(), key.size());
    if (at == nullptr) break;
    const auto pos = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
    out.append(text, from, pos - from);
    out += value;
    from = pos + key.size();
  }
  out.append(text, from);
  return out;
}

// The empty key: its value before every character and once at the end.
std::string insert_between_characters(std::string_view text, std::string_view value) {
  std::string out;
  out.reserve(text.size() + (text.size() + 1) * value.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out += value;
    out += text[i];
  }
  out += value;
  return out;
}

std::size_t total_size(const std::vector<std::string_view>& texts) {
  std::size_t total = 0;
  for (const std::string_view text : texts) total += text.size();
  return total;
}

KeyMatcher matcher_of(const std::vector<std::string_view>& texts, bool reversed) {
  KeyMatcher automaton;
  automaton.nodes.reserve(total_size(texts) + 1);  // a node per byte at most
  for (std::size_t i = 0; i < texts.size(); ++i) {
    automaton.add(reversed ? std::string(texts[i].rbegin(), texts[i].rend()) : std::string(texts[i]),
                  static_cast<int>(i));
  }
  automaton.link();
  return automaton;
}

// Whether no key can match any part of a replacement, whatever text surrounds it: no value is empty
// (removing a key could join text around it into a key), holds a key, begins with the end of a key,
// ends with the start of one, or lies inside one. Then the keys' occurrences in the text are the only
// ones any key ever sees, and one pass over the text finds them all.
bool replacements_are_inert(const std::vector<std::string_view>& keys, const std::vector<std::string_view>& values,
                            const KeyMatcher& key_automaton) {
  for (const std::string_view value : values) {
    if (value.empty() || key_automaton.overlaps_some_key(value)) return false;
  }
  const KeyMatcher reversed_keys = matcher_of(keys, true);
  for (const std::string_view value : values) {
    if (reversed_keys.overlaps_some_key(std::string(value.rbegin(), value.rend()))) return false;
  }
  const KeyMatcher value_automaton = matcher_of(values, false);
  for (const std::string_view key : keys) {
    int node = 0;
    for (const char ch : key) {
      node = value_automaton.step(node, static_cast<unsigned char>(ch));
      if (value_automaton.first_output(node) >= 0) return false;
    }
  }
  return true;
}

}  // namespace

TokenEscaper::TokenEscaper(const SpecialTokenMap& tokens) { index(tokens); }

TokenEscaper::TokenEscaper(SpecialTokenMap&& tokens) : own_tokens_(std::move(tokens)) { index(own_tokens_); }

void TokenEscaper::index(const SpecialTokenMap& tokens) {
  automaton_ = std::make_unique<KeyMatcher>();
  std::size_t key_bytes = 0;
  for (const auto& entry : tokens) key_bytes += entry.first.size();
  automaton_->nodes.reserve(key_bytes + 1);  // a node per byte at most
  for (const auto& [key, value] : tokens) {
    if (key.empty()) {
      empty_key_value_ = &value;
      continue;
    }
    automaton_->add(key, static_cast<int>(keys_.size()));
    keys_.push_back(key);
    values_.push_back(value);
  }
  automaton_->link();
  one_pass_ = !keys_.empty() && replacements_are_inert(keys_, values_, *automaton_);
}

TokenEscaper::~TokenEscaper() = default;

bool TokenEscaper::may_change(std::string_view text) const {
  return empty_key_value_ != nullptr || (!keys_.empty() && automaton_->next_start(text, 0) < text.size());
}

std::optional<std::string> TokenEscaper::escape_in_one_pass(std::string_view text) const {
  // The occurrences by key, then by position. A text where keys overlap one another a lot is left to
  // the pass per key: listing its occurrences would cost more than the text.
  std::vector<std::pair<std::size_t, int>> found;
  if (!automaton_->occurrences(text, text.size() + 64, [&](std::size_t start, int key) { found.emplace_back(start, key); })) {
    return std::nullopt;
  }
  if (found.empty()) return std::string(text);
  const auto end_of = [&](const std::pair<std::size_t, int>& occurrence) {
    return occurrence.first + keys_[static_cast<std::size_t>(occurrence.second)].size();
  };
  const auto write = [&](const auto& taken) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied_to = 0;
    for (const auto& [start, end, key] : taken) {
      out.append(text, copied_to, start - copied_to);
      out += values_[static_cast<std::size_t>(key)];
      copied_to = end;
    }
    out.append(text, copied_to);
    return out;
  };
  // Occurrences that do not overlap one another, the usual case, are all taken.
  bool disjoint = true;
  for (std::size_t i = 1; i < found.size() && disjoint; ++i) disjoint = found[i].first >= end_of(found[i - 1]);
  if (disjoint) {
    std::vector<std::tuple<std::size_t, std::size_t, int>> taken;
    taken.reserve(found.size());
    for (const auto& occurrence : found) taken.emplace_back(occurrence.first, end_of(occurrence), occurrence.second);
    return write(taken);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  // Each key in map order replaces, left to right without overlap, its occurrences that no earlier
  // key's replacement has taken: the text it sees elsewhere is the original text.
  // An occurrence is taken unless it overlaps one taken before, the current key's own included.
  std::map<std::size_t, std::pair<std::size_t, int>> replaced;  // start -> (end, key)
  for (const auto& occurrence : found) {
    const std::size_t start = occurrence.first, end = end_of(occurrence);
    const auto after = replaced.lower_bound(end);
    if (after != replaced.begin() && std::prev(after)->second.first > start) continue;
    replaced.emplace_hint(after, start, std::make_pair(end, occurrence.second));
  }
  std::vector<std::tuple<std::size_t, std::size_t, int>> taken;
  taken.reserve(replaced.size());
  for (const auto& [start, end_key] : replaced) taken.emplace_back(start, end_key.first, end_key.second);
  return write(taken);
}

std::string TokenEscaper::escape(std::string_view text) const {
  // The empty key sorts before every other, so it applies first.
  std::string with_empty_key;
  if (empty_key_value_ != nullptr) {
    with_empty_key = insert_between_characters(text, *empty_key_value_);
    text = with_empty_key;
  }
  if (keys_.empty()) return empty_key_value_ != nullptr ? std::move(with_empty_key) : std::string(text);
  if (one_pass_) {
    if (std::optional<std::string> escaped = escape_in_one_pass(text)) return std::move(*escaped);
  }
  std::string current = empty_key_value_ != nullptr ? std::move(with_empty_key) : std::string(text);
  // Keys apply in map order, each to the result of the previous ones, so a later key may match text an
  // earlier replacement made: after each replacement, look again for the next key that occurs.
  KeyMatcher::Marks marks;
  for (int key = automaton_->first_key_after(current, -1, marks); key >= 0;
       key = automaton_->first_key_after(current, key, marks)) {
    current = replace_all(current, keys_[static_cast<std::size_t>(key)], values_[static_cast<std::size_t>(key)]);
  }
  return current;
}

void TokenEscaper::escape_in_place(json::Json& value) const {
  switch (value.type()) {
    case json::Json::value_t::string: {
      std::string& text = value.get_ref<std::string&>();
      if (may_change(text)) text = escape(text);
      return;
    }
    case json::Json::value_t::array:
      for (json::Json& item : value.get_ref<json::Json::array_t&>()) escape_in_place(item);
      return;
    case json::Json::value_t::object: {
      // The entries as the vector they are: the map's own operator[] looks a key up.
      auto& entries = static_cast<json::Json::object_t::Container&>(value.get_ref<json::Json::object_t&>());
      bool keys_may_change = false;
      for (auto& [key, item] : entries) {
        keys_may_change = keys_may_change || may_change(key);
        escape_in_place(item);
      }
      const bool repeats = repeats_a_key(value.get_ref<const json::Json::object_t&>());
      if (!keys_may_change && !repeats) return;
      std::vector<std::string> keys;
      keys.reserve(entries.size());
      bool keys_change = false;
      for (const auto& entry : entries) {
        keys.push_back(escape(entry.first));
        keys_change = keys_change || keys.back() != entry.first;
      }
      if (!keys_change && !repeats) return;
      // Two keys that escape alike leave one entry: the first one's place, the later one's value.
      json::Json out = json::Json::object();
      auto& merged = static_cast<json::Json::object_t::Container&>(out.get_ref<json::Json::object_t&>());
      merged.reserve(entries.size());
      std::unordered_map<std::string_view, std::size_t> position;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [at, added] = position.try_emplace(keys[i], merged.size());
        if (added) {
          merged.emplace_back(std::move(keys[i]), std::move(entries[i].second));
          // Views into earlier keys stay valid: the entries' buffer is reserved.
          position.erase(at);
          position.emplace(merged.back().first, merged.size() - 1);
        } else {
          merged[at->second].second = std::move(entries[i].second);
        }
      }
      value = std::move(out);
      return;
    }
    default:
      return;
  }
}

bool TokenEscaper::leaves_unchanged(const json::Json& value) const {
  if (keys_.empty() && empty_key_value_ == nullptr) return true;
  switch (value.type()) {
    case json::Json::value_t::string:
      return !may_change(value.get_ref<const std::string&>());
    case json::Json::value_t::array:
      for (const json::Json& item : value.get_ref<const json::Json::array_t&>()) {
        if (!leaves_unchanged(item)) return false;
      }
      return true;
    case json::Json::value_t::object: {
      const auto& entries = value.get_ref<const json::Json::object_t&>();
      for (const auto& [key, item] : entries) {
        if (may_change(key) || !leaves_unchanged(item)) return false;
      }
      // escape_in_place merges a repeated key.
      return !repeats_a_key(entries);
    }
    default:
      return true;
  }
}

json::Json TokenEscaper::escape_value(json::Json value) const {
  if (keys_.empty() && empty_key_value_ == nullptr) return value;
  escape_in_place(value);
  return value;
}

std::string escape_special_tokens(std::string_view text, const SpecialTokenMap& tokens) {
  if (tokens.empty()) return std::string(text);
  return TokenEscaper(tokens).escape(text);
}

json::Json escape_value_special_tokens(json::Json value, const SpecialTokenMap& tokens) {
  if (tokens.empty()) return value;
  return TokenEscaper(tokens).escape_value(std::move(value));
}

json::Json escape_array_special_tokens(const json::Json& array, const SpecialTokenMap& tokens) {
  return escape_value_special_tokens(array, tokens);
}

json::Json escape_document_special_tokens(const json::Json& object, const SpecialTokenMap& tokens) {
  return escape_value_special_tokens(object, tokens);
}

}  // namespace orvane_tavrin::templating
