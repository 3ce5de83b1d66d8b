// The module functions render_vrn3, render_vrn4 and render_vrn5.
#pragma once

#include <Python.h>

namespace orvane_tavrin::python_ffi {

// Adds the three functions to `module`, in that order. Returns false with the Python error set.
bool add_render_functions(PyObject* module);

}  // namespace orvane_tavrin::python_ffi
