#include "jinja/frame.h"

#include <new>

namespace orvane_tavrin::jinja {

std::size_t Frame::storage_bytes() const {
  const std::size_t n = layout_.size();
  return n * (sizeof(Value) + sizeof(std::uint32_t) + sizeof(std::uint8_t));
}

Frame::Frame(const ScopeLayout& layout, Ref<Frame> parent) : parent_(std::move(parent)), layout_(layout) {
  const std::size_t n = layout_.size();
  if (n == 0) return;
  auto* block = static_cast<unsigned char*>(pool_allocate(storage_bytes()));
  values_ = reinterpret_cast<Value*>(block);
  for (std::size_t i = 0; i < n; ++i) ::new (&values_[i]) Value();
  order_ = reinterpret_cast<std::uint32_t*>(block + n * sizeof(Value));
  is_set_ = block + n * (sizeof(Value) + sizeof(std::uint32_t));
  for (std::size_t i = 0; i < n; ++i) is_set_[i] = 0;
}

Frame::~Frame() {
  const std::size_t n = layout_.size();
  if (n == 0) return;
  for (std::size_t i = 0; i < n; ++i) values_[i].~Value();
  pool_release(values_, storage_bytes());
}

}  // namespace orvane_tavrin::jinja
