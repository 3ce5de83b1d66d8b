// Reading a render configuration in place, without copying it into JSON first, when it can be read
// from storage alone. Reading such a value runs no Python code, so what the reader sees is exactly
// what py_to_json would have made of it.
#pragma once

#include <Python.h>

#include "templating/value_view.h"

namespace orvane_tavrin::python_ffi {

// A view of a configuration as py_to_json would convert it, that throws NotPlain (py_to_json.h) at
// the first value that plain_to_json would refuse, as the value's view is made or, for a value taken
// whole or passed over unread, as it is converted. A read fault may come before such a value, and
// then py_to_json decides which fault is the configuration's first. The value must stay unchanged
// while the view and the strings read from it are used.
templating::reading::ValueView plain_view(PyObject* value);

}  // namespace orvane_tavrin::python_ffi
