// Bounds on one render, so that no template can run away with time or memory. Exceeding one is a
// render error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json_text.h"

namespace orvane_tavrin::liquid {

// What max_work counts. A byte of text read or written counts 1; the steps below count about as
// many bytes as they take time, so that the budget bounds the time of a render, not only its size.
// An array item that a filter, a comparison or a case reads or builds: a value and its allocation.
inline constexpr std::uint64_t kItemWork = 256;
// One comparison of a sort; a sort of n items makes about n * log2(n).
inline constexpr std::uint64_t kSortStepWork = 8;
// A word that truncatewords splits off.
inline constexpr std::uint64_t kWordWork = 32;

struct RenderLimits {
  // Size of the output, and of any one captured text.
  std::size_t max_output_bytes = std::size_t{64} << 20;
  // Loop iterations (for and tablerow) over the whole render.
  std::uint64_t max_iterations = 10'000'000;
  // Work of filters, comparisons and outputs over the whole render, in the units above.
  std::uint64_t max_work = std::uint64_t{1} << 30;
  // Nesting of arrays and objects in the context: whatever the JSON reader accepts, with a level for
  // the context object around it.
  int max_data_depth = json::kMaxNesting + 1;
};

}  // namespace orvane_tavrin::liquid
