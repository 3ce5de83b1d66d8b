// Finding special tokens and stop strings in model output.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/options.h"

namespace orvane_tavrin::parsing {

struct SpecialTokenMatch {
  enum class Kind { None, Partial, Full };
  Kind kind = Kind::None;
  std::string token;      // Full: the key found
  std::size_t start = 0;  // Full: the key's offset; Partial: where the text's final beginning of a key starts

  static SpecialTokenMatch none() { return {}; }
  bool operator==(const SpecialTokenMatch&) const = default;
};

// The earliest full occurrence of any key (of equal starts the earlier key wins); else the smallest
// start of a proper beginning of a key that the text ends with, counting only beginnings that end
// on a character boundary of the key; else None.
SpecialTokenMatch find_partial(std::string_view text, std::span<const std::string> keys);
SpecialTokenMatch find_partial(std::string_view text, std::string_view key);

// Length of the longest proper beginning of `key` that `text` ends with, ending on a character
// boundary of `key`; 0 when there is none.
std::size_t partial_suffix_length(std::string_view text, std::string_view key);

// The filter's token map, indexed by first byte so that a write only looks at positions that can
// start a key. Of two keys that both match at the same offset (one is a beginning of the other),
// the longer one wins: it is the more specific token.
class TokenScanner {
 public:
  struct Hit {
    std::size_t start = 0;
    std::size_t length = 0;
    FilterMode mode = FilterMode::PlainText;
  };
  struct ScanResult {
    std::optional<Hit> full;                   // the earliest full key
    std::optional<std::size_t> partial_start;  // the earliest start, before `full`, of a key the text ends in
  };

  // Inserts or replaces a key. An empty key is kept only for stops: an empty token that switches
  // modes would match again at the same offset forever.
  void insert(std::string key, FilterMode mode);

  // Scans `text` from `from`, treating keys of mode `as_text` (if any) as plain text. Positions
  // before `from` must already be known to start no key.
  ScanResult scan(std::string_view text, std::size_t from, std::optional<FilterMode> as_text = std::nullopt) const;

  // The keys with their modes, ordered so that find_partial applies the same tie rule as scan.
  std::vector<std::string> keys_in_match_order() const;
  bool has_first_byte(unsigned char b) const { return first_byte_[b]; }

 private:
  struct Key {
    std::string text;
    FilterMode mode;
  };
  std::vector<Key> keys_;
  std::array<std::vector<std::size_t>, 256> by_first_byte_{};  // indices into keys_, longest first
  std::array<bool, 256> first_byte_{};
  std::optional<FilterMode> empty_key_mode_;
};

}  // namespace orvane_tavrin::parsing
