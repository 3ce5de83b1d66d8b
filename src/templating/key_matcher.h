// A multi-key matcher over bytes: which keys occur in a text, and where, found in one pass. Escaping
// builds one per render from its special-token map.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

namespace orvane_tavrin::templating {

struct KeyMatcher {
  // Children are kept as sibling lists inside the one node array, so that a map of many keys costs no
  // allocation per node; the root, where most bytes of a text are read, has a table instead.
  struct Node {
    int first_child = -1;
    int next_sibling = -1;
    unsigned char byte = 0;
    int fail = 0;
    int output_link = -1;  // nearest node on the fail chain that ends a key
    int key = -1;          // the key ending here, by map order
    int depth = 0;         // the length of the key prefix the node stands for
  };
  std::vector<Node> nodes{1};
  std::array<int, 256> root_child;  // -1 where no key starts with the byte
  std::array<bool, 256> starts_key{};
  int only_start = -1;  // the one byte every key starts with, if they all start alike

  // The first position from `i` where a key may start: where the matcher stands at its root, every
  // other byte leaves it there.
  std::size_t next_start(std::string_view text, std::size_t i) const {
    if (i >= text.size()) return text.size();  // an empty view may hold no pointer at all, which memchr refuses
    if (only_start >= 0) {
      const void* at = std::memchr(text.data() + i, only_start, text.size() - i);
      return at == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
    }
    while (i < text.size() && !starts_key[static_cast<unsigned char>(text[i])]) ++i;
    return i;
  }

  KeyMatcher() { root_child.fill(-1); }

  int child(int node, unsigned char byte) const {
    if (node == 0) return root_child[byte];
    for (int c = nodes[static_cast<std::size_t>(node)].first_child; c >= 0; c = nodes[static_cast<std::size_t>(c)].next_sibling) {
      if (nodes[static_cast<std::size_t>(c)].byte == byte) return c;
    }
    return -1;
  }

  void add(std::string_view key, int index) {
    int node = 0;
    for (const char ch : key) {
      const auto byte = static_cast<unsigned char>(ch);
      int next = child(node, byte);
      if (next < 0) {
        next = static_cast<int>(nodes.size());
        Node added;
        added.byte = byte;
        added.depth = nodes[static_cast<std::size_t>(node)].depth + 1;
        added.next_sibling = nodes[static_cast<std::size_t>(node)].first_child;
        nodes.push_back(added);
        nodes[static_cast<std::size_t>(node)].first_child = next;
        if (node == 0) root_child[byte] = next;
      }
      node = next;
    }
    // A repeated key keeps its first index.
    if (nodes[static_cast<std::size_t>(node)].key < 0) nodes[static_cast<std::size_t>(node)].key = index;
  }

  void link() {
    std::deque<int> queue;
    for (int c = nodes[0].first_child; c >= 0; c = nodes[static_cast<std::size_t>(c)].next_sibling) {
      starts_key[nodes[static_cast<std::size_t>(c)].byte] = true;
      queue.push_back(c);
    }
    if (queue.size() == 1) only_start = nodes[static_cast<std::size_t>(queue.front())].byte;
    while (!queue.empty()) {
      const int node = queue.front();
      queue.pop_front();
      for (int c = nodes[static_cast<std::size_t>(node)].first_child; c >= 0;
           c = nodes[static_cast<std::size_t>(c)].next_sibling) {
        const unsigned char byte = nodes[static_cast<std::size_t>(c)].byte;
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

  // The node after reading `byte` at `node`: the longest key prefix that ends the text read so far.
  int step(int node, unsigned char byte) const {
    int next;
    while ((next = child(node, byte)) < 0 && node != 0) node = nodes[static_cast<std::size_t>(node)].fail;
    return next < 0 ? 0 : next;
  }

  // The first node on the chain of keys that end where `node` stands, or -1.
  int first_output(int node) const {
    const Node& n = nodes[static_cast<std::size_t>(node)];
    return n.key >= 0 ? node : n.output_link;
  }

  // Whether `text` holds a key, or ends with the start of one; then a key can take part of it.
  bool overlaps_some_key(std::string_view text) const {
    int node = 0;
    for (const char ch : text) {
      node = step(node, static_cast<unsigned char>(ch));
      if (first_output(node) >= 0) return true;
    }
    return node != 0;
  }

  // Calls `found(start, key)` for every occurrence of every key, in the order they end; stops and
  // returns false once more than `budget` are found.
  template <class Found>
  bool occurrences(std::string_view text, std::size_t budget, Found found) const {
    std::size_t count = 0;
    int node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (node == 0 && (i = next_start(text, i)) == text.size()) break;
      node = step(node, static_cast<unsigned char>(text[i]));
      for (int m = first_output(node); m >= 0; m = nodes[static_cast<std::size_t>(m)].output_link) {
        if (++count > budget) return false;
        const Node& n = nodes[static_cast<std::size_t>(m)];
        found(i + 1 - static_cast<std::size_t>(n.depth), n.key);
      }
    }
    return true;
  }

  // Which nodes a search has visited, stamped with a generation so that a new search need not clear
  // them. Owned by the caller, so the matcher stays read-only and can be shared.
  struct Marks {
    std::vector<unsigned> stamps;
    unsigned generation = 0;
  };

  // The smallest key index above `after` that occurs in `text`, or -1. A node reached means every key
  // on its output chain occurs; marks stamped with a fresh generation visit each chain node once per call.
  int first_key_after(std::string_view text, int after, Marks& marks) const {
    if (marks.stamps.size() != nodes.size()) marks.stamps.assign(nodes.size(), 0);
    if (++marks.generation == 0) {  // wrapped: no stale mark may equal a new stamp
      std::fill(marks.stamps.begin(), marks.stamps.end(), 0u);
      marks.generation = 1;
    }
    const unsigned stamp = marks.generation;
    int best = -1;
    int node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (node == 0 && (i = next_start(text, i)) == text.size()) break;
      node = step(node, static_cast<unsigned char>(text[i]));
      for (int m = node; m > 0 && marks.stamps[static_cast<std::size_t>(m)] != stamp;
           m = nodes[static_cast<std::size_t>(m)].output_link) {
        marks.stamps[static_cast<std::size_t>(m)] = stamp;
        const int key = nodes[static_cast<std::size_t>(m)].key;
        if (key > after && (best < 0 || key < best)) best = key;
      }
    }
    return best;
  }
};

}  // namespace orvane_tavrin::templating
