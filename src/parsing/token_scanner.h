// Where the filter's special tokens and stop strings are in its pending text.
//
// The rules, the same however the output is cut into writes: of the keys found, the one that starts
// first wins, and of two that start at the same offset the longer one (the more specific key: a
// token wins over a stop string that is its beginning). A key found complete does not win while a
// key that would beat it (one starting earlier, or a longer one at the same offset) is still only
// partly there: the scanner waits for more text, or for the end of the stream, to settle it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "parsing/key_automaton.h"
#include "parsing/options.h"

namespace orvane_tavrin::parsing {

class TokenScanner {
 public:
  struct Hit {
    std::size_t start = 0;
    std::size_t length = 0;
    FilterMode mode = FilterMode::PlainText;
    bool operator==(const Hit&) const = default;
  };

  // How far one text was read. The text may grow at its end and lose bytes at its front between
  // calls (drop_front); anything else needs a fresh start().
  struct Progress {
    KeyAutomaton::State state = KeyAutomaton::kStart;
    std::size_t read = 0;     // bytes of the text read so far
    std::optional<Hit> best;  // the winning key so far, not yet settled
  };

  struct Step {
    std::optional<Hit> key;     // a key that nothing can beat any more
    std::size_t open_from = 0;  // else: where the earliest key that may still win starts (the text's
                                // length when there is none); no key starts before it
  };

  TokenScanner() = default;
  // Keys in order; a later entry for the same key replaces an earlier one. An empty key is kept only
  // as a stop: it is found at offset 0 of any text, and a special token there would be found again
  // at once, forever.
  explicit TokenScanner(const std::vector<std::pair<std::string_view, FilterMode>>& keys);

  Progress start() const;

  // Reads on to the end of `text`. With `answer_as_text`, keys of mode Answer are plain text. With
  // `at_end`, no byte will follow: what is partly there can no longer become a key.
  Step advance(Progress& progress, std::string_view text, bool answer_as_text, bool at_end) const;

  // The text lost its first `n` bytes, all before the step's open_from.
  void drop_front(Progress& progress, std::size_t n) const;

  // The key that wins in the complete text `text`, every key counted.
  std::optional<Hit> first_key(std::string_view text) const;

 private:
  bool settled(const Progress& progress, std::size_t size, bool answer_as_text, bool at_end) const;

  KeyAutomaton automaton_;
  std::optional<FilterMode> empty_key_;
};

}  // namespace orvane_tavrin::parsing
