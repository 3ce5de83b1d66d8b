#include "jinja/frame.h"

#include <new>

namespace orvane_tavrin::jinja {

std::size_t Frame::block_bytes(const ScopeLayout& layout) {
  static_assert(sizeof(Frame) % alignof(Value) == 0);
  return sizeof(Frame) + layout.size() * (sizeof(Value) + sizeof(std::uint32_t) + sizeof(std::uint8_t));
}

Ref<Frame> Frame::make(const ScopeLayout& layout, Ref<Frame> parent) {
  auto* block = static_cast<unsigned char*>(pool_allocate(block_bytes(layout)));
  return Ref<Frame>(::new (block) Frame(layout, std::move(parent), block + sizeof(Frame)));
}

void Frame::operator delete(Frame* frame, std::destroying_delete_t) {
  const std::size_t bytes = block_bytes(frame->layout_);
  frame->~Frame();
  pool_release(frame, bytes);
}

Frame::Frame(const ScopeLayout& layout, Ref<Frame> parent, unsigned char* storage) : parent_(std::move(parent)), layout_(layout) {
  const std::size_t n = layout_.size();
  values_ = reinterpret_cast<Value*>(storage);
  for (std::size_t i = 0; i < n; ++i) ::new (&values_[i]) Value();
  order_ = reinterpret_cast<std::uint32_t*>(storage + n * sizeof(Value));
  is_set_ = storage + n * (sizeof(Value) + sizeof(std::uint32_t));
  for (std::size_t i = 0; i < n; ++i) is_set_[i] = 0;
}

Frame::~Frame() {
  const std::size_t n = layout_.size();
  for (std::size_t i = 0; i < n; ++i) values_[i].~Value();
}

}  // namespace orvane_tavrin::jinja
