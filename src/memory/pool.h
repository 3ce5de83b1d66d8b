// Where the library's short-lived memory comes from, and the one rule for giving it back.
//
// Three caches serve what templates and renders create and drop by the thousand, each faster than
// the general heap: free lists of small blocks (scopes, containers, strings, JSON values), 16 KiB
// arena blocks (a compiled template's nodes, names and context values), and one large buffer (a
// template's tokens).
// NodeArena and NameTable build on the arena blocks.
//
// Teardown: the caches are per thread, in one object whose teardown runs when its thread ends. What
// they hold then goes back to the heap, and anything given back to them afterwards (memory freed by
// another thread-local's destructor) goes straight to the heap. Memory may be given back on
// another thread than the one that took it; it then joins that thread's caches. Per-thread caches
// need no lock, which is what makes them cheaper than the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/text_hash.h"

namespace orvane_tavrin::memory {

// Whether freed memory is kept for reuse. Not under the address sanitizer, which must see every use
// after free.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kRecycleMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kRecycleMemory = false;
#else
inline constexpr bool kRecycleMemory = true;
#endif
#else
inline constexpr bool kRecycleMemory = true;
#endif

// ---- small blocks ----

// The free lists of small blocks of one thread (the rest of its caches stay in pool.cpp).
struct SmallBlocks {
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kClasses = 16;    // blocks of 16, 32, ..., 256 bytes
  static constexpr std::size_t kMaxKept = 4096;  // blocks kept per size
  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* heads[kClasses] = {};
  std::size_t counts[kClasses] = {};

  static std::size_t size_class(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGranule; }
};

// The thread's small-block lists while they may keep blocks (set once the teardown is armed, null
// again once it ran), else null. Reached in the initial-exec model, a load from the thread pointer:
// the general model costs a call into the loader for every block, as the library is mostly loaded
// at run time. It takes one word of the static TLS that the loader keeps for such libraries.
extern constinit thread_local SmallBlocks* thread_small_blocks [[gnu::tls_model("initial-exec")]];

// What the inline paths below leave to pool.cpp: an empty list, a full one, big blocks, a thread
// whose caches are not armed yet or are torn down.
void* pool_allocate_slow(std::size_t bytes);
void pool_release_slow(void* block, std::size_t bytes) noexcept;

// A block of at least `bytes`; give it back with pool_release and the same size.
inline void* pool_allocate(std::size_t bytes) {
  const std::size_t c = SmallBlocks::size_class(bytes);
  if (kRecycleMemory && c < SmallBlocks::kClasses) {
    if (SmallBlocks* t = thread_small_blocks; t && t->heads[c]) {
      SmallBlocks::FreeBlock* block = t->heads[c];
      t->heads[c] = block->next;
      --t->counts[c];
      return block;
    }
  }
  return pool_allocate_slow(bytes);
}
inline void pool_release(void* block, std::size_t bytes) noexcept {
  const std::size_t c = SmallBlocks::size_class(bytes);
  if (kRecycleMemory && c < SmallBlocks::kClasses) {
    if (SmallBlocks* t = thread_small_blocks; t && t->counts[c] < SmallBlocks::kMaxKept) {
      t->heads[c] = ::new (block) SmallBlocks::FreeBlock{t->heads[c]};
      ++t->counts[c];
      return;
    }
  }
  pool_release_slow(block, bytes);
}

// Lets a standard container keep its elements in pool blocks: maps hold a handful of entries, and
// the general heap costs more than the rest of building one.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(pool_allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { pool_release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

// ---- arena blocks ----

constexpr std::size_t kArenaBlockBytes = 16384;

// kArenaBlockBytes of raw memory, aligned for any node; give it back with give_arena_block.
void* take_arena_block();
void give_arena_block(void* block) noexcept;

// ---- the large buffer ----

// Raw memory aligned for any object: `bytes` of it at `data`.
struct Buffer {
  void* data = nullptr;
  std::size_t bytes = 0;
};
// A buffer of at least `bytes`: the one kept, when it is large enough, else a new one.
Buffer take_buffer(std::size_t bytes);
// Keeps `buffer` when it is larger than the one kept and not huge; frees it otherwise.
void give_buffer(Buffer buffer) noexcept;

// Nodes of one kind, built in place in blocks and destroyed together; they never move.
template <class Node>
class NodeArena {
  static constexpr std::size_t kBlock = kArenaBlockBytes / sizeof(Node);  // nodes per block

 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena() {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      Node* const end = b + 1 == blocks_.size() ? next_ : blocks_[b] + kBlock;
      for (Node* node = blocks_[b]; node != end; ++node) std::launder(node)->~Node();
      give_arena_block(blocks_[b]);
    }
  }
  template <class... Args>
  Node* make(Args&&... args) {
    if (next_ == end_) {
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(static_cast<Node*>(take_arena_block()));
      next_ = blocks_.back();
      end_ = next_ + kBlock;
    }
    Node* node = ::new (next_) Node(std::forward<Args>(args)...);
    ++next_;
    return node;
  }

 private:
  static_assert(alignof(Node) <= alignof(std::max_align_t) && kBlock > 0);
  std::vector<Node*> blocks_;  // each kArenaBlockBytes of raw memory
  Node* next_ = nullptr;       // the next free slot of the last block
  Node* end_ = nullptr;        // the end of the last block
};

// Each distinct identifier stored once, at an address that never changes: an open-addressed table of
// pointers into an arena of strings.
class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable() {
    if (slots_) release(slots_, size_);
  }

  const std::string* intern(std::string_view name) {
    if (2 * (count_ + 1) > size_) grow();
    const std::uint32_t hash = encoding::text_hash(name);
    for (std::size_t i = hash & (size_ - 1);; i = (i + 1) & (size_ - 1)) {
      Slot& slot = slots_[i];
      if (!slot.name) {
        slot = {strings_.make(name), hash};
        ++count_;
        return slot.name;
      }
      if (slot.hash == hash && *slot.name == name) return slot.name;
    }
  }
  std::size_t size() const { return count_; }
  // Calls `f(id)` for every interned name.
  template <class F>
  void for_each(F f) const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (slots_[i].name) f(slots_[i].name);
    }
  }
  // Null when the name was never interned.
  const std::string* find(std::string_view name) const {
    if (size_ == 0) return nullptr;
    const std::uint32_t hash = encoding::text_hash(name);
    for (std::size_t i = hash & (size_ - 1);; i = (i + 1) & (size_ - 1)) {
      const Slot& slot = slots_[i];
      if (!slot.name) return nullptr;
      if (slot.hash == hash && *slot.name == name) return slot.name;
    }
  }

 private:
  struct Slot {
    const std::string* name;
    std::uint32_t hash;
  };
  // Tables up to kBlockSlots live in a recycled arena block; only templates with hundreds of distinct
  // names need one from the heap.
  static constexpr std::size_t kBlockSlots = kArenaBlockBytes / sizeof(Slot);
  static constexpr std::size_t kFirstSlots = 128;

  static void release(Slot* slots, std::size_t size) noexcept {
    if (size <= kBlockSlots) {
      give_arena_block(slots);
    } else {
      delete[] slots;
    }
  }
  void grow() {
    const std::size_t size = size_ == 0 ? kFirstSlots : 2 * size_;
    Slot* const slots = size <= kBlockSlots ? static_cast<Slot*>(take_arena_block()) : new Slot[size];
    std::fill(slots, slots + size, Slot{nullptr, 0});
    for (std::size_t k = 0; k < size_; ++k) {
      if (!slots_[k].name) continue;
      std::size_t i = slots_[k].hash & (size - 1);
      while (slots[i].name) i = (i + 1) & (size - 1);
      slots[i] = slots_[k];
    }
    if (slots_) release(slots_, size_);
    slots_ = slots;
    size_ = size;
  }
  NodeArena<std::string> strings_;
  Slot* slots_ = nullptr;  // size_ of them, a power of two, at most half full
  std::size_t size_ = 0;
  std::size_t count_ = 0;
};

}  // namespace orvane_tavrin::memory
