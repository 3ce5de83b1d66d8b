#include "parsing/key_automaton.h"

#include <algorithm>
#include <unordered_map>

namespace orvane_tavrin::parsing {

KeyAutomaton::KeyAutomaton() : nodes_(1), edge_begin_(2, 0) { from_start_.fill(kStart); }

KeyAutomaton::KeyAutomaton(const std::vector<std::pair<std::string, FilterMode>>& keys, FilterMode hideable)
    : nodes_(1) {
  // The trie first, its edges in a hash table while it grows: every key byte costs O(1), so the
  // build is linear in the keys' total length however many keys there are.
  std::size_t total = 0;
  for (const auto& entry : keys) total += entry.first.size();
  std::unordered_map<std::uint64_t, State> growing;
  growing.reserve(total);
  for (const auto& [key, mode] : keys) {
    if (key.empty()) continue;
    State at = kStart;
    for (const char c : key) {
      const std::uint64_t edge = (std::uint64_t{at} << 8) | static_cast<unsigned char>(c);
      const auto [it, added] = growing.try_emplace(edge, static_cast<State>(nodes_.size()));
      if (added) {
        Node node;
        node.depth = nodes_[at].depth + 1;
        nodes_.push_back(node);
      }
      at = it->second;
    }
    nodes_[at].key = mode;
  }
  std::vector<std::pair<std::uint64_t, State>> edges(growing.begin(), growing.end());
  growing = {};
  link_edges(edges);

  std::vector<State> breadth_first;
  breadth_first.reserve(nodes_.size());
  breadth_first.push_back(kStart);
  for (std::size_t i = 0; i < breadth_first.size(); ++i) {
    const State s = breadth_first[i];
    for (std::uint32_t e = edge_begin_[s]; e < edge_begin_[s + 1]; ++e) breadth_first.push_back(edge_targets_[e]);
  }
  link_failures(breadth_first);
  fill_answers(breadth_first, hideable);
}

void KeyAutomaton::link_edges(std::vector<std::pair<std::uint64_t, State>>& edges) {
  std::sort(edges.begin(), edges.end());
  edge_begin_.assign(nodes_.size() + 1, 0);
  edge_bytes_.reserve(edges.size());
  edge_targets_.reserve(edges.size());
  for (const auto& [edge, target] : edges) {
    ++edge_begin_[(edge >> 8) + 1];
    edge_bytes_.push_back(static_cast<unsigned char>(edge & 0xFF));
    edge_targets_.push_back(target);
  }
  for (std::size_t s = 1; s < edge_begin_.size(); ++s) edge_begin_[s] += edge_begin_[s - 1];
  from_start_.fill(kStart);
  for (std::uint32_t e = edge_begin_[kStart]; e < edge_begin_[kStart + 1]; ++e) {
    from_start_[edge_bytes_[e]] = edge_targets_[e];
    first_byte_[edge_bytes_[e]] = true;
  }
}

void KeyAutomaton::link_failures(const std::vector<State>& breadth_first) {
  // Parents come before children, so a failure state is always linked before it is followed.
  for (const State s : breadth_first) {
    for (std::uint32_t e = edge_begin_[s]; e < edge_begin_[s + 1]; ++e) {
      const State target = edge_targets_[e];
      nodes_[target].fail = s == kStart ? kStart : next(nodes_[s].fail, edge_bytes_[e]);
    }
  }
}

void KeyAutomaton::fill_answers(const std::vector<State>& breadth_first, FilterMode hideable) {
  for (const bool hidden : {false, true}) {
    const auto counts = [&](State s) { return nodes_[s].key && !(hidden && *nodes_[s].key == hideable); };
    // Whether a key of this view goes on past the node: children first.
    std::vector<bool> leads_on(nodes_.size(), false);
    for (auto it = breadth_first.rbegin(); it != breadth_first.rend(); ++it) {
      for (std::uint32_t e = edge_begin_[*it]; e < edge_begin_[*it + 1]; ++e) {
        const State target = edge_targets_[e];
        if (counts(target) || leads_on[target]) {
          leads_on[*it] = true;
          break;
        }
      }
    }
    // The failure chain of a state holds every shorter end of its bytes that begins a key, longest
    // first, so each answer is the node's own or its failure state's.
    for (const State s : breadth_first) {
      if (s == kStart) continue;
      Node& node = nodes_[s];
      const Node& fail = nodes_[node.fail];
      node.longest[hidden] = counts(s) ? Key{node.depth, *node.key} : fail.longest[hidden];
      node.open[hidden] = leads_on[s] ? node.depth : fail.open[hidden];
    }
  }
}

KeyAutomaton::State KeyAutomaton::child(State state, unsigned char byte) const {
  const auto begin = edge_bytes_.begin() + edge_begin_[state];
  const auto end = edge_bytes_.begin() + edge_begin_[state + 1];
  // Most states have one or two edges; a binary search pays only for wide ones.
  const auto at = end - begin <= 8 ? std::find(begin, end, byte) : std::lower_bound(begin, end, byte);
  if (at == end || *at != byte) return kNone;
  return edge_targets_[static_cast<std::size_t>(at - edge_bytes_.begin())];
}

KeyAutomaton::State KeyAutomaton::next(State state, unsigned char byte) const {
  while (state != kStart) {
    const State target = child(state, byte);
    if (target != kNone) return target;
    state = nodes_[state].fail;
  }
  return from_start_[byte];
}

KeyAutomaton::State KeyAutomaton::keep_last(State state, std::size_t length) const {
  while (nodes_[state].depth > length) state = nodes_[state].fail;
  return state;
}

}  // namespace orvane_tavrin::parsing
