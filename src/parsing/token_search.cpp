#include "parsing/token_search.h"

#include <algorithm>
#include <cstring>

#include "parsing/utf8.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {

std::size_t partial_suffix_length(std::string_view text, std::string_view key) {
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
    if (len > 0) partial = std::min(partial.value_or(text.size()), text.size() - len);
  }
  if (partial) return {SpecialTokenMatch::Kind::Partial, {}, *partial};
  return SpecialTokenMatch::none();
}

SpecialTokenMatch find_partial(std::string_view text, std::string_view key) {
  const std::string owned(key);
  return find_partial(text, std::span<const std::string>(&owned, 1));
}

void TokenScanner::insert(std::string key, FilterMode mode) {
  if (key.empty()) {
    if (mode == FilterMode::InclusiveStop || mode == FilterMode::ExclusiveStop) empty_key_mode_ = mode;
    return;
  }
  for (auto& k : keys_) {
    if (k.text == key) {
      k.mode = mode;
      return;
    }
  }
  const auto first = static_cast<unsigned char>(key[0]);
  keys_.push_back({std::move(key), mode});
  auto& bucket = by_first_byte_[first];
  bucket.push_back(keys_.size() - 1);
  std::stable_sort(bucket.begin(), bucket.end(),
                   [&](std::size_t a, std::size_t b) { return keys_[a].text.size() > keys_[b].text.size(); });
  first_byte_[first] = true;
}

TokenScanner::ScanResult TokenScanner::scan(std::string_view text, std::size_t from,
                                             std::optional<FilterMode> as_text) const {
  ScanResult result;
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!first_byte_[byte]) continue;
    const std::string_view rest = text.substr(i);
    for (std::size_t k : by_first_byte_[byte]) {
      if (keys_[k].mode == as_text) continue;
      const std::string& key = keys_[k].text;
      if (rest.size() >= key.size()) {
        if (std::memcmp(rest.data(), key.data(), key.size()) == 0) {
          result.full = Hit{i, key.size(), keys_[k].mode};
          break;
        }
      } else if (!result.partial_start && utf8::is_char_boundary(key, rest.size()) &&
                 std::memcmp(rest.data(), key.data(), rest.size()) == 0) {
        result.partial_start = i;
      }
    }
    // An empty stop is found at offset 0 as soon as any byte that starts a key is present, unless
    // a key matches at offset 0 itself.
    if (empty_key_mode_ && !(result.full && result.full->start == 0)) {
      result.full = Hit{0, 0, *empty_key_mode_};
      result.partial_start.reset();
    }
    if (result.full) {
      work_meter::add(i + 1 - from);
      return result;
    }
  }
  work_meter::add(text.size() - std::min(from, text.size()));
  return result;
}

std::vector<std::string> TokenScanner::keys_in_match_order() const {
  std::vector<std::string> keys;
  for (const auto& k : keys_) keys.push_back(k.text);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  if (empty_key_mode_) keys.emplace_back();
  return keys;
}

}  // namespace orvane_tavrin::parsing
