// PyFilter: one streaming filter over one model output, fed from Python.
#pragma once

#include <Python.h>

namespace orvane_tavrin::python_ffi {

// The class, created on first use. Borrowed, or nullptr with the Python error set.
PyTypeObject* filter_class();

}  // namespace orvane_tavrin::python_ffi
