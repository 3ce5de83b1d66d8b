// Finding a tag or token, or the beginning of one, at the end of model output; the readers use it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace orvane_tavrin::parsing
