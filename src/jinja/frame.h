// One scope's variables at render time: the slots its layout gives it, and which of them are set.
#pragma once

#include <cstdint>
#include <new>

#include "jinja/scope.h"
#include "jinja/value.h"

namespace orvane_tavrin::jinja {

// Loop iterations, macro calls and `with` blocks open a child frame; `if` does not.
class Frame final : public HeapObject {
 public:
  // A frame for `layout`, with its slots in the same pool block as itself: one is opened for every
  // macro call and loop.
  static Ref<Frame> make(const ScopeLayout& layout, Ref<Frame> parent);
  // Frames are only deleted as frames (through Ref<Frame>), so the block's size is known here.
  void operator delete(Frame* frame, std::destroying_delete_t);
  ~Frame() override;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  Frame* parent() const { return parent_.get(); }
  const ScopeLayout& layout() const { return layout_; }

  // The value in `slot`, or null while nothing has set it.
  const Value* get(std::uint32_t slot) const { return is_set_[slot] ? &values_[slot] : nullptr; }
  void set(std::uint32_t slot, Value value) {
    if (!is_set_[slot]) {
      is_set_[slot] = 1;
      order_[set_count_++] = slot;
      ::new (&values_[slot]) Value(std::move(value));
      return;
    }
    values_[slot] = std::move(value);
  }
  // Whether `slot` holds `value` itself (the same object, not an equal one).
  bool holds(std::uint32_t slot, const Value& value) const {
    return is_set_[slot] && values_[slot].kind() == value.kind() && values_[slot].identity() == value.identity();
  }
  // Unsets every slot, to break reference cycles at the end of a render.
  void clear() { unset_from(0); }
  // Unsets the slots set after the first `kept`: a loop iteration overwrites the ones its target
  // and `loop` took first, and drops whatever its body set.
  void unset_from(std::uint32_t kept) {
    for (std::uint32_t i = kept; i < set_count_; ++i) {
      is_set_[order_[i]] = 0;
      values_[order_[i]].~Value();
    }
    if (kept < set_count_) set_count_ = kept;
  }
  std::uint32_t set_count() const { return set_count_; }
  // Empties the frame, to be opened again under `parent` later, and lets go of its parent.
  void retire() {
    clear();
    parent_ = Ref<Frame>();
  }
  // Opens a retired frame under `parent`.
  void reopen(Ref<Frame> parent) { parent_ = std::move(parent); }
  // Calls `f(id, value)` for every set variable, in the order they were first set.
  template <class F>
  void for_each(F f) const {
    for (std::uint32_t i = 0; i < set_count_; ++i) f(layout_.names[order_[i]], values_[order_[i]]);
  }

 private:
  Frame(const ScopeLayout& layout, Ref<Frame> parent, unsigned char* storage);
  static std::size_t block_bytes(const ScopeLayout& layout);

  Ref<Frame> parent_;
  const ScopeLayout& layout_;
  // In the block after the frame: the flags (rounded up to whole words), the slots, the order. Only
  // the slots set hold a value: a frame is opened for every macro call and loop, and most of its
  // slots are never set.
  std::uint8_t* is_set_ = nullptr;
  Value* values_ = nullptr;
  std::uint32_t* order_ = nullptr;  // slots in the order they were first set
  std::uint32_t set_count_ = 0;
};

}  // namespace orvane_tavrin::jinja
