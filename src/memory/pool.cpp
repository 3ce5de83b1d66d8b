#include "memory/pool.h"

namespace orvane_tavrin::memory {
namespace {

constexpr std::size_t kGranule = SmallBlocks::kGranule;
constexpr std::size_t kClasses = SmallBlocks::kClasses;
constexpr std::size_t kMaxKept = SmallBlocks::kMaxKept;
constexpr std::size_t kKeptArenaBlocks = 32;  // 512 KiB
constexpr std::size_t kMaxKeptBuffer = 256u << 10;

using FreeBlock = SmallBlocks::FreeBlock;

// Every cache of the thread, torn down together (see pool.h). Constant-initialised and trivially
// destroyed, so that reaching it costs no check of whether it was set up: the teardown is armed, by a
// thread-local of its own, the first time a cache keeps something.
struct ThreadCaches {
  SmallBlocks small;
  void* arena_blocks[kKeptArenaBlocks] = {};
  std::size_t arena_count = 0;
  Buffer buffer;
  bool armed = false;      // the teardown is registered
  bool torn_down = false;  // the thread is ending: keep nothing more

  // Whether memory given back may be kept; arms the teardown the first time.
  bool keeps() {
    if (!kRecycleMemory || torn_down) return false;
    if (!armed) arm();
    return true;
  }
  void arm();
  void tear_down() noexcept {
    torn_down = true;
    thread_small_blocks = nullptr;
    for (FreeBlock*& head : small.heads) {
      while (head) ::operator delete(std::exchange(head, head->next));
    }
    while (arena_count > 0) ::operator delete(arena_blocks[--arena_count]);
    ::operator delete(std::exchange(buffer, Buffer()).data);
  }
};

constinit thread_local ThreadCaches caches;

struct Teardown {
  ~Teardown() { caches.tear_down(); }
};

void ThreadCaches::arm() {
  armed = true;
  thread_local Teardown teardown;
  (void)teardown;
  thread_small_blocks = &small;
}

std::size_t size_class(std::size_t bytes) { return SmallBlocks::size_class(bytes); }

// The thread's caches, their address fetched once per operation: in a loaded library each fetch is a
// call into the loader, which the compiler would otherwise repeat after any branch that might arm the
// teardown.
[[gnu::always_inline]] inline ThreadCaches& this_thread_caches() {
  ThreadCaches* t = &caches;
  asm("" : "+r"(t));
  return *t;
}

}  // namespace

constinit thread_local SmallBlocks* thread_small_blocks [[gnu::tls_model("initial-exec")]] = nullptr;

// The inline paths found the list empty, or the thread's caches not armed yet.
void* pool_allocate_slow(std::size_t bytes) {
  const std::size_t c = size_class(bytes);
  if (!kRecycleMemory || c >= kClasses) return ::operator new(bytes);
  SmallBlocks& t = this_thread_caches().small;
  if (FreeBlock* block = t.heads[c]) {
    t.heads[c] = block->next;
    --t.counts[c];
    return block;
  }
  return ::operator new((c + 1) * kGranule);
}

void pool_release_slow(void* block, std::size_t bytes) noexcept {
  const std::size_t c = size_class(bytes);
  if (c >= kClasses) {
    ::operator delete(block);
    return;
  }
  ThreadCaches& t = this_thread_caches();
  if (!t.keeps() || t.small.counts[c] >= kMaxKept) {
    ::operator delete(block);
    return;
  }
  t.small.heads[c] = new (block) FreeBlock{t.small.heads[c]};
  ++t.small.counts[c];
}

void* take_arena_block() {
  ThreadCaches& t = this_thread_caches();
  if (t.keeps() && t.arena_count > 0) return t.arena_blocks[--t.arena_count];
  return ::operator new(kArenaBlockBytes);
}

void give_arena_block(void* block) noexcept {
  ThreadCaches& t = this_thread_caches();
  if (t.keeps() && t.arena_count < kKeptArenaBlocks) {
    t.arena_blocks[t.arena_count++] = block;
  } else {
    ::operator delete(block);
  }
}

Buffer take_buffer(std::size_t bytes) {
  ThreadCaches& t = this_thread_caches();
  if (t.keeps() && t.buffer.bytes >= bytes) return std::exchange(t.buffer, Buffer());
  return Buffer{::operator new(bytes), bytes};
}

void give_buffer(Buffer buffer) noexcept {
  ThreadCaches& t = this_thread_caches();
  if (t.keeps() && buffer.bytes > t.buffer.bytes && buffer.bytes <= kMaxKeptBuffer) {
    std::swap(t.buffer, buffer);
  }
  ::operator delete(buffer.data);
}

}  // namespace orvane_tavrin::memory
