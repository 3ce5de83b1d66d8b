// Containment of internal faults: no C++ exception unwinds into the interpreter.
#pragma once

#include <Python.h>

#include <exception>
#include <new>

namespace orvane_tavrin::python_ffi {

// Raises the internal-fault exception, a direct subclass of BaseException (so that handlers of
// Exception do not swallow a broken invariant), with `message` or a fixed text when it is null.
void raise_internal_fault(const char* message);

// Runs `body` (returning a new reference, or nullptr with the Python error set) and turns a C++
// exception escaping it into a Python error. Exhausted memory is Python's MemoryError.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& fault) {
    raise_internal_fault(fault.what());
  } catch (...) {
    raise_internal_fault(nullptr);
  }
  return nullptr;
}

}  // namespace orvane_tavrin::python_ffi
