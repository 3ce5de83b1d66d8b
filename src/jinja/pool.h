// Recycled blocks for the small objects a render creates and drops by the thousand (scopes,
// containers, strings): a per-thread free list per size serves them faster than the general heap.
#pragma once

#include <cstddef>

namespace orvane_tavrin::jinja {

// A block of at least `bytes`; give it back with pool_release and the same size. Blocks may be
// released on another thread than the one that allocated them.
void* pool_allocate(std::size_t bytes);
void pool_release(void* block, std::size_t bytes) noexcept;

}  // namespace orvane_tavrin::jinja
