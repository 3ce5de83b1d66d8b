/*
 * Takes the interpreter's pending exception out as one owned object and puts it back. From Python
 * 3.12 this uses the single-object calls; before that, it packs the type, value and traceback
 * triple into one exception object, and later splits it back out.
 */
#include "python_ffi/raised_exception.h"

namespace orvane_tavrin::python_ffi {

PyRef take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyRef(PyErr_GetRaisedException());
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing turns a bare type or raw value into an exception instance, so the single object
  // returned can carry its traceback.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return PyRef(value);
#endif
}

void restore_raised_exception(PyRef error) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(error.release());
#else
  PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(error.get())));
  PyObject* traceback = PyException_GetTraceback(error.get());  // new reference or nullptr
  PyErr_Restore(type, error.release(), traceback);
#endif
}

}  // namespace orvane_tavrin::python_ffi
