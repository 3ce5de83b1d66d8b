// The engine draws its memory from the library's per-thread pools.
#pragma once

#include "memory/pool.h"

namespace orvane_tavrin::jinja {

using memory::Buffer;
using memory::give_arena_block;
using memory::give_buffer;
using memory::kArenaBlockBytes;
using memory::kRecycleMemory;
using memory::NameTable;
using memory::NodeArena;
using memory::pool_allocate;
using memory::pool_release;
using memory::PoolAllocator;
using memory::take_arena_block;
using memory::take_buffer;

}  // namespace orvane_tavrin::jinja
