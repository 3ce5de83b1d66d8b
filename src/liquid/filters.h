// The standard filters: one table of name -> implementation, built once. A filter receives its
// input and evaluated arguments (their count already checked against the table) and returns its
// result or raises RenderFailure.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "liquid/value.h"

namespace orvane_tavrin::liquid {

struct FilterArgs {
  const Value& input;
  const std::vector<Value>& args;
  const Value* allow_false = nullptr;  // the one keyword argument of the standard set (default)

  const Value& arg(std::size_t i) const;
  bool has(std::size_t i) const { return i < args.size(); }
};

using FilterFn = Value (*)(const FilterArgs&);

struct FilterSpec {
  std::string_view name;
  int min_args;
  int max_args;
  bool accepts_allow_false;
  FilterFn fn;
};

// The filter named `name`, or nullptr.
const FilterSpec* find_filter(std::string_view name);

// Strings that filters build stay below this size.
inline constexpr std::size_t kMaxStringBytes = std::size_t{64} << 20;
// Raises when a result of `bytes` would pass kMaxStringBytes.
void check_result_size(std::size_t bytes);

}  // namespace orvane_tavrin::liquid
