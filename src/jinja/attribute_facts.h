// What the renderer needs to know about an attribute name (which kinds of value have a method of that
// name, and which loop field it names), worked out once per distinct name while a template is
// resolved: templates read the same few attributes many times over.
#pragma once

#include <cstdint>
#include <cstring>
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
  // `name` must outlive the cache: entries refer to it.
  AttributeFacts of(const std::string& name) {
    if (2 * (count_ + 1) > entries_.size()) grow();
    const std::uint32_t hash = hash_of(name);
    for (std::size_t i = hash & (entries_.size() - 1);; i = (i + 1) & (entries_.size() - 1)) {
      Entry& entry = entries_[i];
      if (!entry.name) {
        entry = Entry{&name, hash, AttributeFacts{method_kinds(name), loop_field_named(name)}};
        ++count_;
        return entry.facts;
      }
      if (entry.hash == hash && *entry.name == name) return entry.facts;
    }
  }

 private:
  struct Entry {
    const std::string* name = nullptr;
    std::uint32_t hash = 0;
    AttributeFacts facts;
  };
  static std::uint32_t hash_of(const std::string& name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  void grow() {
    std::vector<Entry> old(entries_.empty() ? 32 : 2 * entries_.size());
    old.swap(entries_);
    for (const Entry& entry : old) {
      if (!entry.name) continue;
      std::size_t i = entry.hash & (entries_.size() - 1);
      while (entries_[i].name) i = (i + 1) & (entries_.size() - 1);
      entries_[i] = entry;
    }
  }
  std::vector<Entry> entries_;  // a power of two of them, at most half full
  std::size_t count_ = 0;
};

}  // namespace orvane_tavrin::jinja
