// The entry point of the extension module orvane_tavrin (single-phase initialisation).
#include <Python.h>

#include <cstdint>

#include "python_ffi/filter_type.h"
#include "python_ffi/options_type.h"
#include "python_ffi/py_ref.h"
#include "python_ffi/render_functions.h"
#include "python_ffi/result_types.h"

namespace orvane_tavrin::python_ffi {
namespace {

// Everything is added by the initialiser: no methods, no per-module state.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "orvane_tavrin",
    "",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr std::int64_t kNoInterpreter = -1;
std::int64_t first_interpreter = kNoInterpreter;
PyObject* module_object = nullptr;  // the first successful initialisation's module, kept for good

using ClassGetter = PyTypeObject* (*)();

struct Attribute {
  const char* name;
  ClassGetter get;
};

// Module attributes, in the order they are added; the render functions follow them.
constexpr Attribute kAttributes[] = {
    {"PyFilterOptions", options_class},
    {"PyFilter", filter_class},
    {"AccumulatedToolCall", tool_call_class},
    {"FilterAggregatedResult", aggregated_result_class},
    {"SearchQueryDelta", search_query_class},
};

PyObject* create_module() {
  PyRef module(PyModule_Create(&module_definition));
  if (!module) return nullptr;
  for (const Attribute& attribute : kAttributes) {
    PyTypeObject* type = attribute.get();
    // On failure the half-filled module is released and a later import starts over.
    if (type == nullptr) return nullptr;
    if (PyModule_AddObjectRef(module.get(), attribute.name, reinterpret_cast<PyObject*>(type)) < 0) return nullptr;
  }
  if (!add_render_functions(module.get())) return nullptr;
  return module.release();
}

}  // namespace
}  // namespace orvane_tavrin::python_ffi

PyMODINIT_FUNC PyInit_orvane_tavrin() {
  using namespace orvane_tavrin::python_ffi;
  // The classes are created once per process and hold no per-interpreter state, so the module
  // serves the interpreter that first imported it and no other.
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  if (first_interpreter == kNoInterpreter) {
    first_interpreter = interpreter;
  } else if (first_interpreter != interpreter) {
    PyErr_SetString(PyExc_ImportError, "orvane_tavrin does not support sub-interpreters");
    return nullptr;
  }
  if (module_object == nullptr) module_object = create_module();
  return Py_XNewRef(module_object);
}
