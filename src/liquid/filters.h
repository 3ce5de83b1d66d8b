// The standard filters: one table of name -> implementation, built once. A filter receives its
// input and evaluated arguments (their count already checked against the table) and returns its
// result or raises RenderFailure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "liquid/value.h"

namespace orvane_tavrin::liquid {

class RenderContext;

struct FilterArgs {
  const Value& input;
  std::span<const Value* const> args;  // read where the caller holds them, not copied
  const Value* allow_false = nullptr;  // the one keyword argument of the standard set (default)
  RenderContext* render = nullptr;     // whose work budget the filter charges; none: nothing is charged

  // Nil past the last argument.
  const Value& arg(std::size_t i) const {
    static const Value nil;
    return i < args.size() ? *args[i] : nil;
  }
  bool has(std::size_t i) const { return i < args.size(); }
  // Charges work that the sizes of input and result do not show (the evaluator charges those):
  // the steps of a sort, the parts a split builds. Charged before the work, so that an
  // exhausted budget stops it before it takes the time or the memory.
  void charge(std::uint64_t units) const;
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
