// PyFilterOptions: an immutable builder over the filter options; every builder call returns a new
// object.
#pragma once

#include <Python.h>

#include "parsing/options.h"

namespace orvane_tavrin::python_ffi {

// The class, created on first use. Borrowed, or nullptr with the Python error set.
PyTypeObject* options_class();

// Copies the options of `obj`, which must be a PyFilterOptions, under shared access; false with
// the Python error set when the access conflicts.
bool copy_options(PyObject* obj, parsing::FilterOptions& out);

}  // namespace orvane_tavrin::python_ffi
