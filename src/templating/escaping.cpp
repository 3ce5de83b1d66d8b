#include "templating/escaping.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace orvane_tavrin::templating {

// A multi-key matcher over bytes: which of the keys occur in a text, found in one pass.
struct TokenEscaper::Automaton {
  struct Node {
    std::vector<std::pair<unsigned char, int>> children;  // sorted by byte
    int fail = 0;
    int output_link = -1;  // nearest node on the fail chain that ends a key
    int key = -1;          // the key ending here, by map order
  };
  std::vector<Node> nodes{1};

  int child(int node, unsigned char byte) const {
    const auto& c = nodes[static_cast<std::size_t>(node)].children;
    auto it = std::lower_bound(c.begin(), c.end(), std::make_pair(byte, -1));
    return it != c.end() && it->first == byte ? it->second : -1;
  }

  void add(std::string_view key, int index) {
    int node = 0;
    for (const char ch : key) {
      const auto byte = static_cast<unsigned char>(ch);
      int next = child(node, byte);
      if (next < 0) {
        next = static_cast<int>(nodes.size());
        nodes.emplace_back();
        auto& c = nodes[static_cast<std::size_t>(node)].children;
        c.insert(std::lower_bound(c.begin(), c.end(), std::make_pair(byte, -1)), {byte, next});
      }
      node = next;
    }
    nodes[static_cast<std::size_t>(node)].key = index;
  }

  void link() {
    std::deque<int> queue;
    for (const auto& [byte, c] : nodes[0].children) queue.push_back(c);
    while (!queue.empty()) {
      const int node = queue.front();
      queue.pop_front();
      for (const auto& [byte, c] : nodes[static_cast<std::size_t>(node)].children) {
        int f = nodes[static_cast<std::size_t>(node)].fail;
        while (f != 0 && child(f, byte) < 0) f = nodes[static_cast<std::size_t>(f)].fail;
        const int target = child(f, byte);
        auto& cn = nodes[static_cast<std::size_t>(c)];
        cn.fail = target >= 0 && target != c ? target : 0;
        const auto& fn = nodes[static_cast<std::size_t>(cn.fail)];
        cn.output_link = fn.key >= 0 ? cn.fail : fn.output_link;
        queue.push_back(c);
      }
    }
  }

  // The smallest key index above `after` that occurs in `text`, or -1. A node reached means every key
  // on its output chain occurs; marks stamped with a fresh generation visit each chain node once per call.
  int first_key_after(std::string_view text, int after) const {
    if (marks.size() != nodes.size()) marks.assign(nodes.size(), 0);
    if (++generation == 0) {  // wrapped: no stale mark may equal a new stamp
      std::fill(marks.begin(), marks.end(), 0u);
      generation = 1;
    }
    const unsigned stamp = generation;
    int best = -1;
    int node = 0;
    for (const char ch : text) {
      const auto byte = static_cast<unsigned char>(ch);
      int next;
      while ((next = child(node, byte)) < 0 && node != 0) node = nodes[static_cast<std::size_t>(node)].fail;
      node = next < 0 ? 0 : next;
      for (int m = node; m > 0 && marks[static_cast<std::size_t>(m)] != stamp;
           m = nodes[static_cast<std::size_t>(m)].output_link) {
        marks[static_cast<std::size_t>(m)] = stamp;
        const int key = nodes[static_cast<std::size_t>(m)].key;
        if (key > after && (best < 0 || key < best)) best = key;
      }
    }
    return best;
  }

  mutable std::vector<unsigned> marks;
  mutable unsigned generation = 0;
};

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

}  // namespace

TokenEscaper::TokenEscaper(const SpecialTokenMap& tokens) : automaton_(std::make_unique<Automaton>()) {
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
}

TokenEscaper::~TokenEscaper() = default;

std::string TokenEscaper::escape(std::string_view text) const {
  std::string current = empty_key_value_ ? insert_between_characters(text, *empty_key_value_) : std::string(text);
  if (keys_.empty()) return current;
  // Keys apply in map order, each to the result of the previous ones, so a later key may match text an
  // earlier replacement made: after each replacement, look again for the next key that occurs.
  for (int key = automaton_->first_key_after(current, -1); key >= 0;
       key = automaton_->first_key_after(current, key)) {
    current = replace_all(current, keys_[static_cast<std::size_t>(key)], values_[static_cast<std::size_t>(key)]);
  }
  return current;
}

json::Json TokenEscaper::escape_value(json::Json value) const {
  if (empty() && empty_key_value_ == nullptr) return value;
  switch (value.type()) {
    case json::Json::value_t::string:
      return escape(value.get_ref<const std::string&>());
    case json::Json::value_t::array: {
      json::Json out = json::Json::array();
      out.get_ref<json::Json::array_t&>().reserve(value.size());
      for (auto& item : value) out.push_back(escape_value(std::move(item)));
      return out;
    }
    case json::Json::value_t::object: {
      json::Json out = json::Json::object();
      // Two keys that escape alike leave one entry: the first one's place, the later one's value.
      for (auto& [key, item] : value.items()) out[escape(key)] = escape_value(std::move(item));
      return out;
    }
    default:
      return value;
  }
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
