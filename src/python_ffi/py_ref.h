// Ownership of Python references: one owner per strong reference.
#pragma once

#include <Python.h>

namespace orvane_tavrin::python_ffi {

// Owns one strong reference (or none) and releases it when it goes out of scope.
class PyRef {
 public:
  PyRef() = default;
  // Takes over `owned`, a new reference (or nullptr).
  explicit PyRef(PyObject* owned) : ptr_(owned) {}
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : ptr_(other.release()) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(ptr_);
      ptr_ = other.release();
    }
    return *this;
  }
  ~PyRef() { Py_XDECREF(ptr_); }

  PyObject* get() const { return ptr_; }
  // Hands the reference to the caller.
  PyObject* release() {
    PyObject* owned = ptr_;
    ptr_ = nullptr;
    return owned;
  }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  PyObject* ptr_ = nullptr;
};

}  // namespace orvane_tavrin::python_ffi
