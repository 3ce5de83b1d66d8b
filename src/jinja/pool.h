// Recycled blocks for the small objects a render creates and drops by the thousand (scopes,
// containers, strings): a per-thread free list per size serves them faster than the general heap.
#pragma once

#include <cstddef>

namespace orvane_tavrin::jinja {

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

// A block of at least `bytes`; give it back with pool_release and the same size. Blocks may be
// released on another thread than the one that allocated them.
void* pool_allocate(std::size_t bytes);
void pool_release(void* block, std::size_t bytes) noexcept;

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

}  // namespace orvane_tavrin::jinja
