// Bounds that keep hostile templates from hanging the caller or exhausting its memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane_tavrin::jinja {

// What one item of a list, or one entry of a map, built during a render counts against the byte
// bounds: a fixed charge, so that the bounds admit the same lists whatever the in-memory size of a value.
constexpr std::size_t kListItemBytes = 32;

struct RenderLimits {
  int max_call_depth = 500;                     // nested macro calls and recursive-loop calls
  std::size_t max_output_bytes = 256u << 20;    // output text, and any one string or list built
  std::size_t max_built_bytes = 1u << 30;       // all strings, list items and text built in one render
  std::size_t max_range_length = 1'000'000;     // items one range() may produce
  std::uint64_t max_iterations = 50'000'000;    // loop iterations, calls, items compared, KiB read
  std::size_t max_stack_bytes = 4u << 20;       // native stack one render may use
};

}  // namespace orvane_tavrin::jinja
