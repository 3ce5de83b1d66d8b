// The name -> implementation tables of filters and tests, built once and shared by environments.
#pragma once

#include <string>
#include <unordered_map>

#include "jinja/ast.h"

namespace orvane_tavrin::jinja {

// An environment's own entries sit over a shared base table (the standard one), so that creating an
// environment does not copy every built-in.
struct Builtins {
  std::unordered_map<std::string, FilterFn> filters;
  std::unordered_map<std::string, TestFn> tests;
  const Builtins* base = nullptr;

  // Null when there is no such filter or test.
  const FilterFn* filter(const std::string& name) const {
    if (auto it = filters.find(name); it != filters.end()) return &it->second;
    return base ? base->filter(name) : nullptr;
  }
  // Whether the filter `name` may run code that changes containers: one an environment added may
  // call back into the template (Renderer::call), and the built-in `map` applies filters by name.
  // The other built-ins only compute a value.
  bool filter_has_effects(const std::string& name) const { return !is_standard_filter(name) || (name == "map" && adds_filters()); }
  bool is_standard_filter(const std::string& name) const {
    if (filters.count(name) != 0) return base == nullptr;
    return base && base->is_standard_filter(name);
  }
  bool adds_filters() const { return base && (!filters.empty() || base->adds_filters()); }
  const TestFn* test(const std::string& name) const {
    if (auto it = tests.find(name); it != tests.end()) return &it->second;
    return base ? base->test(name) : nullptr;
  }
};

// The standard filters and tests (the tables of filters.cpp and tests.cpp).
void add_standard_filters(Builtins& builtins);
void add_standard_tests(Builtins& builtins);

// Global functions: range, dict, namespace, debug. Returns undefined for other names.
Value lookup_global(const std::string& name);

// The integers range(*args) stands for, checked and counted against the render's bounds as range()
// does before it builds them.
IntRange range_bounds(Renderer& r, const CallArgs& args);

}  // namespace orvane_tavrin::jinja
