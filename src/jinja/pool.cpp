/*
 * Serves small allocations from per-thread free lists, one per 16-byte size class up to 256 bytes.
 * Larger sizes, or every size when recycling is off, go straight to global operator new and
 * delete. pool_allocate pops from the calling thread's list; pool_release pushes onto the
 * releasing thread's list. Each list is capped at kMaxKept blocks, and a thread's kept blocks are
 * freed when its lists are destroyed.
 */
#include "jinja/pool.h"

#include <new>
#include <utility>

namespace orvane_tavrin::jinja {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 16;    // blocks of 16, 32, ..., 256 bytes
constexpr std::size_t kMaxKept = 4096;  // per size; more than that goes back to the heap

struct FreeBlock {
  FreeBlock* next;
};

struct FreeLists {
  FreeBlock* heads[kClasses] = {};
  std::size_t counts[kClasses] = {};
  bool alive = true;  // false once the thread's lists are torn down
  ~FreeLists() {
    alive = false;
    for (FreeBlock*& head : heads) {
      while (head) ::operator delete(std::exchange(head, head->next));
    }
  }
};

thread_local FreeLists free_lists;

// Sizes 1–16 map to class 0, 17–32 to class 1, and 256 to class 15. Size 257 maps to class 16,
// which the callers send to the heap.
std::size_t size_class(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGranule; }

}  // namespace

void* pool_allocate(std::size_t bytes) {
  const std::size_t c = size_class(bytes);
  if (!kRecycleMemory || c >= kClasses) return ::operator new(bytes);
  FreeLists& lists = free_lists;
  if (FreeBlock* block = lists.heads[c]; block && lists.alive) {
    lists.heads[c] = block->next;
    --lists.counts[c];
    return block;
  }
  // Rounds up to the full class size, so a later request for any size in the class can reuse this
  // block. For example, 20 bytes allocates 32.
  return ::operator new((c + 1) * kGranule);
}

void pool_release(void* block, std::size_t bytes) noexcept {
  const std::size_t c = size_class(bytes);
  if (!kRecycleMemory || c >= kClasses) {
    ::operator delete(block);
    return;
  }
  FreeLists& lists = free_lists;
  if (!lists.alive || lists.counts[c] >= kMaxKept) {
    ::operator delete(block);
    return;
  }
  // The link is stored in the freed block's own first bytes, so keeping a block costs no extra
  // memory.
  lists.heads[c] = new (block) FreeBlock{lists.heads[c]};
  ++lists.counts[c];
}

}  // namespace orvane_tavrin::jinja
