/*
 * Puts each frame and its slots in one pool block: make sizes the block with block_bytes and
 * builds the frame at its start over the rest, and the destroying delete works out the same size
 * from the layout to release it. The constructor zeroes the flags and lays out the value and order
 * arrays after them.
 */
#include "jinja/frame.h"

#include <cstring>
#include <new>

namespace orvane_tavrin::jinja {

namespace {

// The flags take whole words, so that clearing them takes a store a word and the slots after them
// stay aligned.
std::size_t flag_bytes(std::size_t slots) { return (slots + 7) & ~std::size_t{7}; }

}  // namespace

std::size_t Frame::block_bytes(const ScopeLayout& layout) {
  static_assert(sizeof(Frame) % alignof(Value) == 0 && alignof(Value) <= 8);
  const std::size_t n = layout.size();
  // For 3 slots: the flags round up to 8 bytes, then 3 Values and 3 order entries follow.
  return sizeof(Frame) + flag_bytes(n) + n * (sizeof(Value) + sizeof(std::uint32_t));
}

Ref<Frame> Frame::make(const ScopeLayout& layout, Ref<Frame> parent) {
  auto* block = static_cast<unsigned char*>(pool_allocate(block_bytes(layout)));
  return Ref<Frame>(::new (block) Frame(layout, std::move(parent), block + sizeof(Frame)));
}

void Frame::operator delete(Frame* frame, std::destroying_delete_t) {
  // Read before destruction, since the layout reference cannot be used once ~Frame has run.
  const std::size_t bytes = block_bytes(frame->layout_);
  frame->~Frame();
  pool_release(frame, bytes);
}

Frame::Frame(const ScopeLayout& layout, Ref<Frame> parent, unsigned char* storage) : parent_(std::move(parent)), layout_(layout) {
  const std::size_t flags = flag_bytes(layout_.size());
  is_set_ = storage;
  for (std::size_t i = 0; i < flags; i += 8) {
    const std::uint64_t zero = 0;
    std::memcpy(storage + i, &zero, 8);
  }
  values_ = reinterpret_cast<Value*>(storage + flags);
  order_ = reinterpret_cast<std::uint32_t*>(storage + flags + layout_.size() * sizeof(Value));
}

Frame::~Frame() {
  // Only slots listed in order_ were constructed, so only those are destroyed.
  for (std::uint32_t i = 0; i < set_count_; ++i) values_[order_[i]].~Value();
}

}  // namespace orvane_tavrin::jinja
