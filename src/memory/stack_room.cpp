// Reads the calling thread's stack bounds once and measures the frame against them.
#include "memory/stack_room.h"

#include <pthread.h>

#include <cstdint>
#include <limits>

namespace orvane_tavrin::memory {

namespace {

struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;  // 0: not known
};

// Gets the calling thread's stack start and size from pthreads; any failure leaves high at 0,
// which stack_left treats as unknown bounds.
StackBounds read_bounds() {
  StackBounds bounds;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr && size != 0) {
    bounds.low = reinterpret_cast<std::uintptr_t>(addr);
    bounds.high = bounds.low + size;
  }
  pthread_attr_destroy(&attr);
  return bounds;
}

}  // namespace

std::size_t stack_left() {
  thread_local const StackBounds bounds = read_bounds();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // A frame at or below low, or above high, is on some other stack, so it reports the maximum and
  // stack_room() says yes.
  if (bounds.high == 0 || here <= bounds.low || here > bounds.high) return std::numeric_limits<std::size_t>::max();
  // Stacks grow downward, so the room left is the frame's distance above low: low 0x10000 and
  // frame 0x14000 give 16384 bytes, under kStackReserve, so stack_room() is false.
  return here - bounds.low;
}

}  // namespace orvane_tavrin::memory
