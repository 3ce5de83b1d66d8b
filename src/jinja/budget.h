// What one render may spend in all. Work: loop iterations, calls, list items compared and text read
// or built (a step per kTextBytesPerStep bytes), which bounds its time: each step stands for about as much
// work as any other. Bytes: strings, list items and map entries built and text
// written, which bounds the memory it holds. Each value is bounded on its own; these bound the sum,
// however deeply calls nest or however often a loop rebuilds or rereads a value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane_tavrin::jinja {

inline constexpr std::size_t kTextBytesPerStep = 16;

class RenderBudget {
 public:
  RenderBudget(std::uint64_t work, std::size_t bytes) : work_left_(work), bytes_left_(bytes) {}
  RenderBudget(const RenderBudget&) = delete;
  RenderBudget& operator=(const RenderBudget&) = delete;

  void count_work(std::uint64_t steps) {
    if (steps > work_left_) fail_work();
    work_left_ -= steps;
  }
  // What is built took time in its size too: it counts as work at the rate of text read.
  void take_bytes(std::size_t bytes) {
    if (bytes > bytes_left_) fail_bytes();
    bytes_left_ -= bytes;
    count_work(bytes / kTextBytesPerStep);
  }
  // Charge the budget of the render running on this thread; outside a render, nothing.
  static void count_current_work(std::uint64_t steps);
  static void take_current_bytes(std::size_t bytes);

  // Makes `budget` the thread's current one for its lifetime.
  class Active {
   public:
    explicit Active(RenderBudget& budget);
    ~Active();
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;

   private:
    RenderBudget* previous_;
  };

 private:
  [[noreturn]] static void fail_work();
  [[noreturn]] static void fail_bytes();
  std::uint64_t work_left_;
  std::size_t bytes_left_;
};

}  // namespace orvane_tavrin::jinja
