// Where variables live. Every scope of a template (the template itself, each loop body, macro body,
// caller and `with` block) gets a fixed list of slots when the template is compiled, one per name
// that anything in the scope can set; a name read becomes the list of slots it may be found in.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane_tavrin::jinja {

// A slot `hops` scopes out from the one the read happens in.
struct VarRef {
  std::uint32_t hops = 0;
  std::uint32_t slot = 0;
};

struct ScopeLayout {
  std::vector<const std::string*> names;  // slot i holds names[i]: interned identifiers

  // The slot of `id`, added when the scope has none yet.
  std::uint32_t bind(const std::string* id) {
    auto [it, added] = index_.emplace(id, static_cast<std::uint32_t>(names.size()));
    if (added) names.push_back(id);
    return it->second;
  }
  const std::uint32_t* find(const std::string* id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &it->second;
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(names.size()); }

 private:
  std::unordered_map<const std::string*, std::uint32_t> index_;
};

}  // namespace orvane_tavrin::jinja
