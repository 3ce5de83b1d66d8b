#include "python_ffi/boxed.h"

#include "python_ffi/py_ref.h"

namespace orvane_tavrin::python_ffi {

PyTypeObject* make_class(const char* qualified_name, int basic_size, PyType_Slot* slots, bool constructible) {
  // Immutable like built-in types: no attribute of the class can be set or deleted, so no one can
  // swap in a __new__ that hands out objects whose value was never built.
  unsigned flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  if (!constructible) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  PyType_Spec spec = {qualified_name, basic_size, 0, flags, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

void raise_cannot_convert(PyObject* obj, const char* target) {
  PyRef name(PyType_GetQualName(Py_TYPE(obj)));
  if (!name) return;
  PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name.get(), target);
}

}  // namespace orvane_tavrin::python_ffi
