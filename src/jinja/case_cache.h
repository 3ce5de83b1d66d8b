// Short texts already mapped to another case in this render.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "jinja/value.h"

namespace orvane_tavrin::jinja {

// Templates lower the same few roles and item types on every message, and each mapping would build
// its own string: the last few mappings of short texts are kept and handed out again. Texts are
// values that never change, so one mapped string can serve every use.
class CaseCache {
 public:
  // Texts up to this length are kept, in the key's own inline buffer.
  static constexpr std::size_t kMaxText = 15;

  // The mapping of `text` by `map` (markup or not) kept earlier, or null.
  const Value* find(const void* map, std::string_view text, bool safe) const {
    for (const Entry& e : entries_) {
      if (e.map == map && e.safe == safe && e.text == text) return &e.mapped;
    }
    return nullptr;
  }
  // Keeps `mapped` as the mapping of `text` by `map`, in place of the oldest kept one.
  void keep(const void* map, std::string_view text, bool safe, const Value& mapped) {
    if (text.size() > kMaxText) return;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    e.map = map;
    e.text.assign(text);
    e.safe = safe;
    e.mapped = mapped;
  }

 private:
  struct Entry {
    const void* map = nullptr;  // null: unused
    std::string text;
    bool safe = false;
    Value mapped;
  };
  std::array<Entry, 8> entries_;
  std::size_t next_ = 0;
};

}  // namespace orvane_tavrin::jinja
