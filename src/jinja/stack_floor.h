// The lowest address a frame may reach on the calling thread: its stack less memory::kStackReserve,
// measured once when a pass (parse, resolve, render) starts, so that each level of its recursion
// costs one comparison.
#pragma once

#include <cstddef>
#include <limits>

#include "memory/stack_room.h"

namespace orvane_tavrin::jinja {

class StackFloor {
 public:
  [[gnu::always_inline]] StackFloor() {
    const auto* here = static_cast<const char*>(__builtin_frame_address(0));
    const std::size_t left = memory::stack_left();
    // A stack that cannot be measured has no floor.
    if (left != std::numeric_limits<std::size_t>::max()) {
      floor_ = here - (left > memory::kStackReserve ? left - memory::kStackReserve : 0);
    }
  }
  // Whether the calling frame is below the floor: one more level of recursion must not start.
  [[gnu::always_inline]] bool reached() const { return static_cast<const char*>(__builtin_frame_address(0)) < floor_; }

 private:
  const char* floor_ = nullptr;
};

}  // namespace orvane_tavrin::jinja
