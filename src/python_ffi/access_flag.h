// Detects overlapping use of one object: any number of shared accesses, or one exclusive access.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>

namespace orvane_tavrin::python_ffi {

class AccessFlag {
 public:
  // Each returns false with RuntimeError set when the access conflicts with one in progress.
  bool acquire_shared() {
    std::uintptr_t seen = state_.load(std::memory_order_relaxed);
    do {
      if (seen == kExclusive) {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return false;
      }
    } while (!state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return true;
  }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }

  bool acquire_exclusive() {
    std::uintptr_t expected = 0;
    if (!state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire, std::memory_order_relaxed)) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return false;
    }
    return true;
  }
  void release_exclusive() { state_.store(0, std::memory_order_release); }

 private:
  static constexpr std::uintptr_t kExclusive = ~std::uintptr_t{0};
  std::atomic<std::uintptr_t> state_{0};
};

// Holds one access for a scope; test it before use: false means the Python error is set.
template <bool Exclusive>
class ScopedAccess {
 public:
  explicit ScopedAccess(AccessFlag& flag)
      : flag_((Exclusive ? flag.acquire_exclusive() : flag.acquire_shared()) ? &flag : nullptr) {}
  ScopedAccess(const ScopedAccess&) = delete;
  ScopedAccess& operator=(const ScopedAccess&) = delete;
  ~ScopedAccess() {
    if (flag_ == nullptr) return;
    if constexpr (Exclusive) {
      flag_->release_exclusive();
    } else {
      flag_->release_shared();
    }
  }
  explicit operator bool() const { return flag_ != nullptr; }

 private:
  AccessFlag* flag_;
};

using SharedAccess = ScopedAccess<false>;
using ExclusiveAccess = ScopedAccess<true>;

}  // namespace orvane_tavrin::python_ffi
