// Where variables live. Every scope of a template (the template itself, each loop body, macro body,
// caller and `with` block) gets a fixed list of slots when the template is compiled, one per name
// that anything in the scope can set; a name read becomes the list of slots it may be found in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

  // The slot of `id`, added when the scope has none yet.
  std::uint32_t bind(const std::string* id) {
    if (const auto slot = find(id)) return *slot;
    const auto slot = static_cast<std::uint32_t>(names.size());
    names.push_back(id);
    if (!sorted_.empty() || names.size() > kScanUpTo) {
      if (sorted_.empty()) {
        for (std::uint32_t i = 0; i < slot; ++i) sorted_.emplace_back(names[i], i);
        std::sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) { return std::less<>()(a.first, b.first); });
      }
      sorted_.insert(lower_bound(id), std::make_pair(id, slot));
    }
    return slot;
  }
  std::optional<std::uint32_t> find(const std::string* id) const {
    if (sorted_.empty()) {
      for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (names[i] == id) return i;
      }
      return std::nullopt;
    }
    auto it = lower_bound(id);
    if (it != sorted_.end() && it->first == id) return it->second;
    return std::nullopt;
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(names.size()); }

 private:
  // Most scopes hold a loop variable or a macro's parameters and are scanned; the template's own
  // scope, which holds every name, is searched by address.
  static constexpr std::size_t kScanUpTo = 16;
  using Entry = std::pair<const std::string*, std::uint32_t>;
  std::vector<Entry>::const_iterator lower_bound(const std::string* id) const {
    return std::lower_bound(sorted_.begin(), sorted_.end(), id, [](const Entry& e, const std::string* key) { return std::less<>()(e.first, key); });
  }
  std::vector<Entry> sorted_;  // by address, once the scope outgrows a scan
};

}  // namespace orvane_tavrin::jinja
