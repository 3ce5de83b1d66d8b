#include "parsing/key_automaton.h"

#include <algorithm>

namespace orvane_tavrin::parsing {

KeyAutomaton::KeyAutomaton() : depth_(1, 0), fail_(1, kStart), key_(1), answers_(1), edge_begin_(2, 0) {}

KeyAutomaton::KeyAutomaton(const std::vector<std::pair<std::string_view, FilterMode>>& keys, FilterMode hideable)
    : depth_(1, 0), key_(1) {
  grow_trie(keys);
  link_failures();
  answers_ = answers_for(hideable, false);
  const bool any_hideable = std::any_of(key_.begin(), key_.end(), [&](const auto& k) { return k == hideable; });
  if (any_hideable) hidden_answers_ = answers_for(hideable, true);
}

// The trie, grown one depth at a time over the sorted keys, so that states are numbered breadth
// first and each state's edges come out together, in byte order: at each depth, a key adds a state
// unless the key before it has the same parent and the same byte there. Edge e leads to state
// e + 1. Building costs the keys' total length, plus sorting them; the passes that follow read the
// states in order.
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
  depth_.reserve(edges + 1);
  key_.reserve(edges + 1);
  edge_bytes_.reserve(edges);
  edge_begin_.reserve(edges + 2);
  std::vector<State> at(order.size(), kStart);  // the state each key has reached
  State last_parent = kNone;
  for (std::size_t depth = 0; !growing.empty(); ++depth) {
    std::size_t kept = 0;
    for (const std::uint32_t i : growing) {
      const auto& [key, mode] = keys[order[i]];
      const auto byte = static_cast<unsigned char>(key[depth]);
      const State parent = at[i];
      if (parent != last_parent || edge_bytes_.back() != byte) {
        // Parents only grow: the states before this one have all their edges.
        while (edge_begin_.size() <= parent) edge_begin_.push_back(static_cast<std::uint32_t>(edge_bytes_.size()));
        last_parent = parent;
        edge_bytes_.push_back(byte);
        depth_.push_back(static_cast<std::uint32_t>(depth + 1));
        key_.emplace_back();
      }
      at[i] = static_cast<State>(edge_bytes_.size());
      if (key.size() == depth + 1) {
        key_[at[i]] = mode;
      } else {
        growing[kept++] = i;
      }
    }
    growing.resize(kept);
  }
  edge_begin_.resize(depth_.size() + 1, static_cast<std::uint32_t>(edge_bytes_.size()));
  for (std::uint32_t e = edge_begin_[kStart]; e < edge_begin_[kStart + 1]; ++e) {
    from_start_[edge_bytes_[e]] = e + 1;
    first_byte_[edge_bytes_[e]] = true;
  }
}

void KeyAutomaton::link_failures() {
  fail_.assign(depth_.size(), kStart);
  // States are numbered breadth first: a failure state is always linked before it is followed.
  for (State s = 1; s < depth_.size(); ++s) {
    for (std::uint32_t e = edge_begin_[s]; e < edge_begin_[s + 1]; ++e) fail_[e + 1] = next(fail_[s], edge_bytes_[e]);
  }
}

std::vector<KeyAutomaton::Answer> KeyAutomaton::answers_for(FilterMode hideable, bool hidden) const {
  const auto counts = [&](State s) { return key_[s] && !(hidden && *key_[s] == hideable); };
  // Whether a key of the view goes on past the state: children, numbered after their parent, first.
  std::vector<bool> leads_on(depth_.size(), false);
  for (State s = static_cast<State>(depth_.size()); s-- > 0;) {
    for (std::uint32_t e = edge_begin_[s]; e < edge_begin_[s + 1] && !leads_on[s]; ++e) {
      leads_on[s] = counts(e + 1) || leads_on[e + 1];
    }
  }
  // The failure chain of a state holds every shorter end of its bytes that begins a key, longest
  // first, so each answer is the state's own or its failure state's.
  std::vector<Answer> answers(depth_.size());
  for (State s = 1; s < depth_.size(); ++s) {
    const Answer& fail = answers[fail_[s]];
    answers[s].longest = counts(s) ? s : fail.longest;
    answers[s].open = leads_on[s] ? depth_[s] : fail.open;
  }
  return answers;
}

KeyAutomaton::State KeyAutomaton::child(State state, unsigned char byte) const {
  const auto begin = edge_bytes_.begin() + edge_begin_[state];
  const auto end = edge_bytes_.begin() + edge_begin_[state + 1];
  // Most states have one or two edges; a binary search pays only for wide ones.
  const auto at = end - begin <= 8 ? std::find(begin, end, byte) : std::lower_bound(begin, end, byte);
  if (at == end || *at != byte) return kNone;
  return static_cast<State>(at - edge_bytes_.begin()) + 1;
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
