#include "memory/stack_room.h"

#include <gtest/gtest.h>

#include <string>

#include "memory/on_small_stack.h"

namespace orvane_tavrin::memory {
namespace {

using testing::on_small_stack;

// Recurses until the guard says stop; the depth reached shows the guard measured the real stack.
__attribute__((noinline)) int descend(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (!stack_room()) return depth;
  const int reached = descend(depth + 1);
  return reached + (frame[0] == 1 ? 0 : 0);  // keeps the frame alive across the call
}

TEST(StackRoom, MeasuresTheThreadsOwnStack) {
  for (const std::size_t kib : {128u, 256u, 1024u}) {
    const auto outcome = on_small_stack(kib << 10, [kib] {
      const std::size_t left = stack_left();
      if (left > (kib << 10) || left < ((kib - 32) << 10)) return "left " + std::to_string(left);
      return std::string("ok");
    });
    EXPECT_TRUE(outcome.finished) << kib << " KiB: " << outcome.result;
    EXPECT_EQ(outcome.result, "ok") << kib << " KiB";
  }
}

TEST(StackRoom, StopsARecursionBeforeTheStackEnds) {
  for (const std::size_t kib : {128u, 256u, 1024u}) {
    const auto outcome = on_small_stack(kib << 10, [] { return std::to_string(descend(0)); });
    EXPECT_TRUE(outcome.finished) << kib << " KiB: " << outcome.result;
  }
}

}  // namespace
}  // namespace orvane_tavrin::memory
