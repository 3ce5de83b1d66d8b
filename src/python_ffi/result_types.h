// The read-only result classes: snapshots of the filter's result records.
#pragma once

#include <Python.h>

#include "parsing/types.h"

namespace orvane_tavrin::python_ffi {

// The result classes that are module attributes; each is created on first use. Borrowed, or
// nullptr with the Python error set.
PyTypeObject* aggregated_result_class();
PyTypeObject* tool_call_class();
PyTypeObject* search_query_class();

// A new FilterAggregatedResult object that takes over `result`; nullptr with the error set.
PyObject* wrap_result(parsing::FilterAggregatedResult&& result);

}  // namespace orvane_tavrin::python_ffi
