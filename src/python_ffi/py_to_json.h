// Conversion of a Python value (a render configuration and everything inside it) into a JSON value:
// one walk over the value, by the rows of conversion_rows.h.
#pragma once

#include <Python.h>

#include <cstddef>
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

// Thrown by plain_to_json (and the in-place view) at the first value that would need Python code to
// run, or that the conversion refuses: py_to_json then decides, faults and their order included.
struct NotPlain {};

// Converts `value` with everything inside it. Needs the interpreter lock; may run Python code
// (iteration of dict subclasses and sets, __len__, __getitem__, keys() of sequence and mapping
// objects) but never changes what it reads. A mapping that yields one key twice keeps the first place
// and the last value. Throws ConversionError or PythonExceptionRaised.
json::Json py_to_json(PyObject* value);

// The same conversion of a value that can be read from storage alone (None, bool, int, float, str,
// list and tuple or their subclasses, and exact dicts with exact str keys) and converts without fault;
// NotPlain otherwise, with no Python code run and nothing left raised. `depth` counts the containers
// around the value, towards the nesting bound.
json::Json plain_to_json(PyObject* value, std::size_t depth);

}  // namespace orvane_tavrin::python_ffi
