// What one render may spend in all. Work: loop iterations, calls, list items compared and text read
// or built (a step per kTextBytesPerStep bytes), which bounds its time: each step stands for about as much
// work as any other. Bytes: strings, list items and map entries built and text
// written, which bounds the memory it holds. Each value is bounded on its own; these bound the sum,
// however deeply calls nest or however often a loop rebuilds or rereads a value. The renderer owns
// one per render and hands it to whatever charges it; what runs outside a render charges nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane_tavrin::jinja {

inline constexpr std::size_t kTextBytesPerStep = 16;
// A part split off a text: a string and a list item built, which takes far longer than reading the
// bytes they hold.
inline constexpr std::uint64_t kStepsPerPart = 16;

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
  // Comparing two lists or dicts of `items` each: nested containers compared item by item can take
  // time far beyond their size.
  void count_comparing(std::size_t items) { count_work(1 + items); }
  // Work that costs far more per byte than reading does is counted per piece, before the piece is
  // built, so that a huge text stops within the bound rather than after it: mapping the case of a
  // text, a step a byte (a character is at least one); parts split off a text, kStepsPerPart each;
  // pieces put into one text being built (replacements, indented lines), a step each.
  void count_case_mapping(std::size_t bytes) { count_work(bytes); }
  void count_parts(std::size_t parts) { count_work(parts * kStepsPerPart); }
  void count_pieces(std::size_t pieces) { count_work(pieces); }
  // Searching `n` bytes backwards for a text of `m`: it may take the product of the two.
  void count_reverse_search(std::size_t n, std::size_t m) { count_work((n / kTextBytesPerStep) * m + m / kTextBytesPerStep); }

 private:
  [[noreturn]] static void fail_work();
  [[noreturn]] static void fail_bytes();
  std::uint64_t work_left_;
  std::size_t bytes_left_;
};

}  // namespace orvane_tavrin::jinja
