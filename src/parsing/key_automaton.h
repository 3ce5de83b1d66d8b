// All special tokens and stop strings of one filter in one automaton: reading the output a byte at a
// time, it knows every key that ends at the current byte and every key that may still be under
// way, whatever the number of keys, so that no byte is compared with each key in turn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "parsing/options.h"

namespace orvane_tavrin::parsing {

// An Aho–Corasick automaton over non-empty byte strings. A state stands for the longest end of the
// bytes read so far that is a beginning of some key. The keys of one mode can be hidden (read as
// text) without a second automaton: the states keep a second set of answers for that view, when
// some key is of that mode.
class KeyAutomaton {
 public:
  using State = std::uint32_t;
  static constexpr State kStart = 0;

  // Lengths and states are 32-bit: a filter's keys together stay far below 4 GiB.
  struct Key {
    std::uint32_t length = 0;  // 0: none
    FilterMode mode = FilterMode::PlainText;
  };

  KeyAutomaton();
  // Keys in order; a key given again takes its later mode. Empty keys are left out: they have no
  // byte to be found by. Keys of `hideable` mode are left out of the hidden view.
  KeyAutomaton(const std::vector<std::pair<std::string_view, FilterMode>>& keys, FilterMode hideable);

  // The state after reading `byte` in `state`.
  State next(State state, unsigned char byte) const;
  // The longest key that the bytes read so far end with.
  Key longest_key(State state, bool hidden) const {
    const State end = view(hidden)[state].longest;
    return end == kStart ? Key{} : Key{depth_[end], *key_[end]};
  }
  // Length of the longest end of the bytes read so far that is a proper beginning of a key: a key
  // that may still be completed starts that many bytes back (0: none).
  std::size_t open_length(State state, bool hidden) const { return view(hidden)[state].open; }
  // The state for only the last `length` bytes read, at most.
  State keep_last(State state, std::size_t length) const;
  // Some key starts with `byte`.
  bool starts_key(unsigned char byte) const { return first_byte_[byte]; }

 private:
  static constexpr State kNone = ~State{0};
  // What a scan asks of a state, for one view of the keys.
  struct Answer {
    State longest = kStart;  // the state where that key ends (kStart: none)
    std::uint32_t open = 0;
  };

  const std::vector<Answer>& view(bool hidden) const {
    return hidden && !hidden_answers_.empty() ? hidden_answers_ : answers_;
  }
  State child(State state, unsigned char byte) const;
  void grow_trie(const std::vector<std::pair<std::string_view, FilterMode>>& keys);
  void link_failures();
  std::vector<Answer> answers_for(FilterMode hideable, bool hidden) const;

  // Per state, in separate arrays so that each pass touches only what it needs.
  std::vector<std::uint32_t> depth_;            // length of the state's bytes
  std::vector<State> fail_;                     // the state for the longest proper end of its bytes
  std::vector<std::optional<FilterMode>> key_;  // a key ends here
  std::vector<Answer> answers_;                 // with every key
  std::vector<Answer> hidden_answers_;          // without the hideable keys; empty when there are none
  // Edges sorted by (state, byte): state s owns [edge_begin_[s], edge_begin_[s + 1]), and edge e
  // leads to state e + 1.
  std::vector<std::uint32_t> edge_begin_;
  std::vector<unsigned char> edge_bytes_;
  std::array<State, 256> from_start_{};  // kStart where no key starts with the byte
  std::array<bool, 256> first_byte_{};
};

}  // namespace orvane_tavrin::parsing
