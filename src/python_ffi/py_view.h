// Reading a render configuration in place, without copying it into JSON first, when it is made only
// of the plain built-in types. Reading such a value runs no Python code, so what the reader sees is
// exactly what py_to_json would have made of it.
#pragma once

#include <Python.h>

#include "templating/value_view.h"

namespace orvane_tavrin::python_ffi {

// Whether `value` and everything inside it are exactly None, bool, int, float, str, list, tuple or
// dict with str keys, and py_to_json would convert it without a fault: integers within 64 bits,
// strings that encode to UTF-8, no container inside itself, no deeper nesting than the bound.
// Anything else (a subclass, another type, a value py_to_json refuses) answers false, and the caller
// converts with py_to_json, which runs whatever Python code the value needs and reports its faults.
// Needs the interpreter lock; never leaves an exception raised.
bool is_plain_config(PyObject* value);

// Thrown by the reading of a plain_view at the first value that is_plain_config would refuse.
struct NotPlain {};

// A view of a configuration as py_to_json would convert it (a non-finite float reads as null), that
// checks each value as its view is made (the configuration's own first), and each value taken whole or
// passed over whole, and throws NotPlain at the first that is not plain. A read fault may come before
// a value that is not plain: only is_plain_config tells whether the fault is the configuration's
// first. The value must stay unchanged while the view and the strings read from it are used.
templating::reading::ValueView plain_view(PyObject* value);

}  // namespace orvane_tavrin::python_ffi
