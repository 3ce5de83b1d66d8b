// Fills an object as JSON text lists its entries: a repeated key keeps its first place and takes the
// later value. Objects of a few entries are searched in turn; past that an index of the keys keeps a
// text of many keys linear, where searching the ordered entries for every key was quadratic.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/json_text.h"

namespace orvane_tavrin::json {

class ObjectFiller {
 public:
  explicit ObjectFiller(Json& object) : entries_(object.get_ref<Json::object_t&>()) {}

  // Where the value of `key` goes. A key read into a buffer of its own is moved in; a view is copied
  // only when the key is new.
  Json& slot(std::string&& key) {
    if (Json* existing = find(key)) return *existing;
    return add(std::move(key));
  }
  Json& slot(std::string_view key) {
    if (Json* existing = find(key)) return *existing;
    return add(std::string(key));
  }

 private:
  static constexpr std::size_t kSearchedInTurn = 16;
  static constexpr std::size_t kFirstRoom = 4;
  using Index = std::unordered_map<std::string, std::size_t>;

  // The value of `key` if the object has it; past kSearchedInTurn entries, indexes a new key.
  Json* find(std::string_view key) {
    if (entries_.size() < kSearchedInTurn) {
      for (auto& [existing, value] : entries_) {
        if (existing == key) return &value;
      }
      return nullptr;
    }
    // Made at the first large object only: most objects are small, and an empty map still costs.
    if (index_ == nullptr) {
      index_ = std::make_unique<Index>();
      for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
    }
    const auto [found, added] = index_->emplace(std::string(key), entries_.size());
    return added ? nullptr : &entries_[found->second].second;
  }

  Json& add(std::string&& key) {
    // Room for a few entries at the first: growing one at a time reallocates at every power of two.
    if (entries_.capacity() == 0) entries_.reserve(kFirstRoom);
    return entries_.emplace_back(std::move(key), Json()).second;
  }

  Json::object_t::Container& entries_;
  std::unique_ptr<Index> index_;
};

}  // namespace orvane_tavrin::json
