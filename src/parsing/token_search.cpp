/*
 * Looks for special-token keys at the end of model text. A full occurrence of any key wins, and
 * the earliest one is taken. Only when there is none does it look for text that ends with the
 * beginning of a key, which partial_suffix_length measures one key at a time.
 */
#include "parsing/token_search.h"

#include <algorithm>
#include <optional>

#include "encoding/utf8.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {

std::size_t partial_suffix_length(std::string_view text, std::string_view key) {
  // A proper beginning has at most key.size()-1 bytes. Text "ab<th" with key "<think>" gives
  // longest 5, and the loop then matches at len 3 ("<th").
  const std::size_t longest = std::min(text.size(), key.size() - (key.empty() ? 0 : 1));
  work_meter::add(longest * longest);  // bounded by the key's length
  for (std::size_t len = longest; len > 0; --len) {
    if (!utf8::is_char_boundary(key, len)) continue;
    if (text.compare(text.size() - len, len, key, 0, len) == 0) return len;
  }
  return 0;
}

SpecialTokenMatch find_partial(std::string_view text, std::span<const std::string> keys) {
  std::optional<std::size_t> best_start;
  const std::string* best_key = nullptr;
  for (const auto& key : keys) {
    const std::size_t at = work_meter::find(text, key);
    // A strict `<` keeps the earlier key in `keys` when two start at the same offset.
    if (at != std::string_view::npos && (!best_start || at < *best_start)) {
      best_start = at;
      best_key = &key;
    }
  }
  if (best_key != nullptr) {
    return {SpecialTokenMatch::Kind::Full, *best_key, *best_start};
  }
  std::optional<std::size_t> partial;
  for (const auto& key : keys) {
    const std::size_t len = partial_suffix_length(text, key);
    // The start of a partial is text.size() minus its length, and the earliest start over all keys
    // is kept.
    if (len > 0) partial = std::min(partial.value_or(text.size()), text.size() - len);
  }
  if (partial) return {SpecialTokenMatch::Kind::Partial, {}, *partial};
  return SpecialTokenMatch::none();
}

SpecialTokenMatch find_partial(std::string_view text, std::string_view key) {
  const std::string owned(key);
  return find_partial(text, std::span<const std::string>(&owned, 1));
}

}  // namespace orvane_tavrin::parsing
