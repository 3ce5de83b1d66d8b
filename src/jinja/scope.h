// Where variables live. Every scope of a template (the template itself, each loop body, macro body,
// caller and `with` block) gets a fixed list of slots when the template is compiled, one per name
// that anything in the scope can set; a name read becomes the list of slots it may be found in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane_tavrin::jinja {

// A slot `hops` scopes out from the one the read happens in.
struct VarRef {
  std::uint32_t hops = 0;
  std::uint32_t slot = 0;
};

// A read's slots, innermost first: `count` entries of the program's list from `at` on.
struct VarRefs {
  std::uint32_t at = 0;
  std::uint32_t count = 0;
};

class ScopeLayout {
 public:
  std::vector<const std::string*> names;  // slot i holds names[i]: interned identifiers
  std::uint32_t index = 0;                // its place in the program's list of scopes

  // The slot of `id`, added when the scope has none yet.
  std::uint32_t bind(const std::string* id) {
    if (const auto slot = find(id)) return *slot;
    const auto slot = static_cast<std::uint32_t>(names.size());
    names.push_back(id);
    if (!table_.empty() || names.size() > kScanUpTo) {
      if (2 * names.size() > table_.size()) {
        rebuild_table();
      } else {
        insert(id, slot);
      }
    }
    return slot;
  }
  std::optional<std::uint32_t> find(const std::string* id) const {
    if (table_.empty()) {
      for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (names[i] == id) return i;
      }
      return std::nullopt;
    }
    for (std::size_t i = home(id);; i = (i + 1) & (table_.size() - 1)) {
      if (table_[i].id == id) return table_[i].slot;
      if (!table_[i].id) return std::nullopt;
    }
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(names.size()); }
  // Room for `n` names, so that binding them grows nothing; a scope that will outgrow the scan gets
  // its table at once.
  void reserve(std::size_t n) {
    names.reserve(n);
    if (n > kScanUpTo && table_.size() < 2 * n) {
      std::size_t size = 64;
      while (size < 4 * n) size *= 2;
      table_.assign(size, Entry{});
      for (std::uint32_t i = 0; i < names.size(); ++i) insert(names[i], i);
    }
  }

 private:
  // Most scopes hold a loop variable or a macro's parameters and are scanned; the template's own
  // scope, which holds every name, is looked up by address in an open-addressed table.
  static constexpr std::size_t kScanUpTo = 16;
  struct Entry {
    const std::string* id = nullptr;
    std::uint32_t slot = 0;
  };
  std::size_t home(const std::string* id) const {
    const auto bits = reinterpret_cast<std::uintptr_t>(id) >> 4;
    return static_cast<std::size_t>(bits * 0x9E3779B97F4A7C15ULL >> 32) & (table_.size() - 1);
  }
  void insert(const std::string* id, std::uint32_t slot) {
    std::size_t i = home(id);
    while (table_[i].id) i = (i + 1) & (table_.size() - 1);
    table_[i] = Entry{id, slot};
  }
  void rebuild_table() {
    std::size_t size = 64;
    while (size < 4 * names.size()) size *= 2;
    table_.assign(size, Entry{});
    for (std::uint32_t i = 0; i < names.size(); ++i) insert(names[i], i);
  }
  std::vector<Entry> table_;  // empty while the scope is scanned
};

}  // namespace orvane_tavrin::jinja
