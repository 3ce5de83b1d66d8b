// Bounds on one render, so that no template can run away with time or memory. Exceeding one is a
// render error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane_tavrin::liquid {

struct RenderLimits {
  // Size of the output, and of any one captured text.
  std::size_t max_output_bytes = std::size_t{64} << 20;
  // Loop iterations (for and tablerow) over the whole render.
  std::uint64_t max_iterations = 10'000'000;
  // Bytes of text and items of arrays that filters and outputs produce over the whole render.
  std::uint64_t max_work = std::uint64_t{1} << 30;
  // Nesting of arrays and objects in the context.
  int max_data_depth = 128;
};

}  // namespace orvane_tavrin::liquid
