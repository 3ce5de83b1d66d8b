// The exception in the interpreter's error indicator, taken out as one object and put back.
#pragma once

#include <Python.h>

#include "python_ffi/py_ref.h"

namespace orvane_tavrin::python_ffi {

// The raised exception, taken out of the error indicator (normalized, traceback attached); empty
// when nothing is raised.
PyRef take_raised_exception();

// Raises `error` again, as it was (takes it over).
void restore_raised_exception(PyRef error);

}  // namespace orvane_tavrin::python_ffi
