#include "python_ffi/internal_fault.h"

#include <cstring>

namespace orvane_tavrin::python_ffi {
namespace {

constexpr const char* kNoMessage = "internal fault in orvane_tavrin (no message)";

// Created on first use and kept for the life of the process; not a module attribute.
PyObject* fault_class() {
  static PyObject* cls = nullptr;
  if (cls == nullptr) {
    cls = PyErr_NewExceptionWithDoc("orvane_tavrin.InternalFault",
                                    "A broken invariant inside the library; the call did not complete.",
                                    PyExc_BaseException, nullptr);
  }
  return cls;
}

}  // namespace

void raise_internal_fault(const char* message) {
  PyObject* cls = fault_class();
  if (cls == nullptr) return;  // its creation failed and set the error
  const char* text = message != nullptr && *message != '\0' ? message : kNoMessage;
  PyObject* value = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
  if (value == nullptr) return;
  PyErr_SetObject(cls, value);
  Py_DECREF(value);
}

}  // namespace orvane_tavrin::python_ffi
