// The name -> implementation tables of filters and tests, built once and shared by environments.
#pragma once

#include <string>
#include <unordered_map>

#include "jinja/ast.h"

namespace orvane_tavrin::jinja {

struct Builtins {
  std::unordered_map<std::string, FilterFn> filters;
  std::unordered_map<std::string, TestFn> tests;
};

// The standard filters and tests (the tables of filters.cpp and tests.cpp).
void add_standard_filters(Builtins& builtins);
void add_standard_tests(Builtins& builtins);

// Global functions: range, dict, namespace, debug. Returns undefined for other names.
Value lookup_global(const std::string& name);

}  // namespace orvane_tavrin::jinja
