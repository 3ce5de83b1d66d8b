// What the renderer needs to know about an attribute name (which kinds of value have a method of that
// name, and which loop field it names). The answer depends on the name alone, and templates read the
// same few attributes again and again, compile after compile: it is worked out once per distinct name
// and thread, and kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jinja/operators.h"

namespace orvane_tavrin::jinja {

struct AttributeFacts {
  std::uint32_t method_kinds = 0;
  LoopField loop_field = LoopField::None;
};

class AttributeFactsCache {
 public:
  AttributeFacts of(const std::string& name) {
    if (name.size() > kMaxNameBytes) return facts_of(name);
    if (2 * (count_ + 1) > entries_.size()) {
      if (count_ >= kMaxNames) return facts_of(name);
      grow();
    }
    const std::uint32_t hash = hash_of(name);
    for (std::size_t i = hash & (entries_.size() - 1);; i = (i + 1) & (entries_.size() - 1)) {
      Entry& entry = entries_[i];
      if (!entry.used) {
        entry = Entry{name, hash, facts_of(name), true};
        ++count_;
        return entry.facts;
      }
      if (entry.hash == hash && entry.name == name) return entry.facts;
    }
  }

 private:
  // Bounds on what one thread keeps: names read by real templates are short and few.
  static constexpr std::size_t kMaxNames = 512;
  static constexpr std::size_t kMaxNameBytes = 48;

  struct Entry {
    std::string name;
    std::uint32_t hash = 0;
    AttributeFacts facts;
    bool used = false;
  };
  static AttributeFacts facts_of(const std::string& name) { return AttributeFacts{method_kinds(name), loop_field_named(name)}; }
  static std::uint32_t hash_of(const std::string& name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  void grow() {
    std::vector<Entry> old(entries_.empty() ? 64 : 2 * entries_.size());
    old.swap(entries_);
    for (Entry& entry : old) {
      if (!entry.used) continue;
      std::size_t i = entry.hash & (entries_.size() - 1);
      while (entries_[i].used) i = (i + 1) & (entries_.size() - 1);
      entries_[i] = std::move(entry);
    }
  }
  std::vector<Entry> entries_;  // a power of two of them, at most half full
  std::size_t count_ = 0;
};

}  // namespace orvane_tavrin::jinja
