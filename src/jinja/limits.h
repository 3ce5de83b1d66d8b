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
  // Steps of work one render may take (RenderBudget): one per loop iteration or call, and steps in
  // proportion to the items compared, sorted or searched and to the text read.
  std::uint64_t max_work_steps = 50'000'000;
};

}  // namespace orvane_tavrin::jinja
