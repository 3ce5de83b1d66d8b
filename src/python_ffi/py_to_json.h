// Conversion of a Python value (a render configuration and everything inside it) into a JSON value.
#pragma once

#include <Python.h>

#include <stdexcept>

#include "json/json_text.h"

namespace orvane_tavrin::python_ffi {

// Containers (the configuration dict counting as the first) nest at most this deep, the bound of
// the library's own JSON reading, so that nothing downstream can exhaust the stack.
constexpr int kMaxConfigNesting = json::kMaxNesting;

// Why a value could not be converted: the text shown after "Invalid config: ".
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown when the interpreter raised an exception that is not an Exception (KeyboardInterrupt,
// SystemExit) during the conversion: it stays raised, unchanged, so that it is never taken for a
// faulty configuration.
struct PythonExceptionRaised {};

// Converts `value` with everything inside it, first matching rule deciding: None, bool, int,
// list/tuple, dict, str, bytes (refused), float, set/frozenset, other sequences, other mappings;
// anything else is refused. Needs the interpreter lock; may run Python code (__len__, __getitem__,
// keys() of sequence and mapping objects) but never changes what it reads. Throws ConversionError
// or PythonExceptionRaised.
json::Json py_to_json(PyObject* value);

}  // namespace orvane_tavrin::python_ffi
