// Fills an object as JSON text lists its entries: a repeated key keeps its first place and takes the
// later value. Objects of a few entries are searched in turn; past that an index of the keys keeps a
// text of many keys linear, where searching the ordered entries for every key was quadratic.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "json/json_text.h"

namespace orvane_tavrin::json {

class ObjectFiller {
 public:
  explicit ObjectFiller(Json& object) : entries_(object.get_ref<Json::object_t&>()) {}

  // Where the value of `key` goes.
  Json& slot(std::string key) {
    if (entries_.size() < kSearchedInTurn) {
      for (auto& [existing, value] : entries_) {
        if (existing == key) return value;
      }
    } else {
      if (index_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
      }
      const auto [found, added] = index_.emplace(key, entries_.size());
      if (!added) return entries_[found->second].second;
    }
    // Room for a few entries at the first: growing one at a time reallocates at every power of two.
    if (entries_.capacity() == 0) entries_.reserve(kFirstRoom);
    return entries_.emplace_back(std::move(key), Json()).second;
  }

 private:
  static constexpr std::size_t kSearchedInTurn = 16;
  static constexpr std::size_t kFirstRoom = 4;
  Json::object_t::Container& entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace orvane_tavrin::json
