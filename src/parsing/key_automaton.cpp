#include "parsing/key_automaton.h"

#include <algorithm>

namespace orvane_tavrin::parsing {

KeyAutomaton::KeyAutomaton() : depth_(1, 0), fail_(1, kStart), key_(1), answers_(1), edge_begin_(2, 0) {}

KeyAutomaton::KeyAutomaton(const std::vector<std::pair<std::string_view, FilterMode>>& keys, FilterMode hideable)
    : depth_(1, 0), key_(1) {
  grow_trie(keys);
  link_failures();
  fill_answers(hideable);
}

// The trie, grown one depth at a time over the sorted keys, so that states are numbered breadth
// first and each node's edges come out together, in byte order: at each depth, a key adds a node
// unless the key before it has the same parent and the same byte there. Building costs the keys'
// total length, plus sorting them; the passes that follow read the states in order.
void KeyAutomaton::grow_trie(const std::vector<std::pair<std::string_view, FilterMode>>& keys) {
  std::vector<std::uint32_t> order(keys.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Of equal keys the one given last comes last, and wins.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a].first < keys[b].first; });
  std::vector<std::uint32_t> growing;  // positions in `order` of the keys longer than the depth
  std::size_t edges = 0;               // each key adds the bytes it does not share with the one before
  std::string_view previous;
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    const std::string_view key = keys[order[i]].first;
    if (key.empty() || (i + 1 < order.size() && keys[order[i + 1]].first == key)) continue;
    growing.push_back(i);
    edges += key.size() - static_cast<std::size_t>(std::mismatch(key.begin(), key.end(), previous.begin(),
                                                                 previous.end()).first - key.begin());
    previous = key;
  }
  std::vector<State> at(order.size(), kStart);  // the node each key has reached
  std::vector<State> edge_sources;
  depth_.reserve(edges + 1);
  key_.reserve(edges + 1);
  edge_sources.reserve(edges);
  edge_bytes_.reserve(edges);
  edge_targets_.reserve(edges);
  for (std::size_t depth = 0; !growing.empty(); ++depth) {
    std::size_t kept = 0;
    for (const std::uint32_t i : growing) {
      const auto& [key, mode] = keys[order[i]];
      const auto byte = static_cast<unsigned char>(key[depth]);
      const State parent = at[i];
      if (edge_sources.empty() || edge_sources.back() != parent || edge_bytes_.back() != byte) {
        edge_sources.push_back(parent);
        edge_bytes_.push_back(byte);
        edge_targets_.push_back(static_cast<State>(depth_.size()));
        depth_.push_back(static_cast<std::uint32_t>(depth + 1));
        key_.emplace_back();
      }
      at[i] = edge_targets_.back();
      if (key.size() == depth + 1) {
        key_[at[i]] = mode;
      } else {
        growing[kept++] = i;
      }
    }
    growing.resize(kept);
  }
  edge_begin_.assign(depth_.size() + 1, 0);
  for (const State source : edge_sources) ++edge_begin_[source + 1];
  for (std::size_t s = 1; s < edge_begin_.size(); ++s) edge_begin_[s] += edge_begin_[s - 1];
  for (std::uint32_t e = edge_begin_[kStart]; e < edge_begin_[kStart + 1]; ++e) {
    from_start_[edge_bytes_[e]] = edge_targets_[e];
    first_byte_[edge_bytes_[e]] = true;
  }
}

void KeyAutomaton::link_failures() {
  fail_.assign(depth_.size(), kStart);
  // States are numbered breadth first: a failure state is always linked before it is followed.
  for (State s = 1; s < depth_.size(); ++s) {
    for (std::uint32_t e = edge_begin_[s]; e < edge_begin_[s + 1]; ++e) {
      fail_[edge_targets_[e]] = next(fail_[s], edge_bytes_[e]);
    }
  }
}

void KeyAutomaton::fill_answers(FilterMode hideable) {
  // Bit v of a state's mask: a key of view v (0: every key, 1: the hidden view) ends here.
  const auto ends = [&](State s) -> unsigned {
    if (!key_[s]) return 0;
    return *key_[s] == hideable ? 1u : 3u;
  };
  // Bit v: a key of view v goes on past the state. Children come after their parent.
  std::vector<std::uint8_t> leads_on(depth_.size(), 0);
  for (State s = static_cast<State>(depth_.size()); s-- > 0;) {
    for (std::uint32_t e = edge_begin_[s]; e < edge_begin_[s + 1]; ++e) {
      const State target = edge_targets_[e];
      leads_on[s] |= static_cast<std::uint8_t>(ends(target) | leads_on[target]);
    }
  }
  // The failure chain of a state holds every shorter end of its bytes that begins a key, longest
  // first, so each answer is the state's own or its failure state's.
  answers_.assign(depth_.size(), Answers{});
  for (State s = 1; s < depth_.size(); ++s) {
    const Answers& fail = answers_[fail_[s]];
    for (const unsigned view : {0u, 1u}) {
      answers_[s].longest[view] = (ends(s) >> view & 1) ? Key{depth_[s], *key_[s]} : fail.longest[view];
      answers_[s].open[view] = (leads_on[s] >> view & 1) ? depth_[s] : fail.open[view];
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
    state = fail_[state];
  }
  return from_start_[byte];
}

KeyAutomaton::State KeyAutomaton::keep_last(State state, std::size_t length) const {
  while (depth_[state] > length) state = fail_[state];
  return state;
}

}  // namespace orvane_tavrin::parsing
