// Argument handling shared by every constructor, method and function of the module: binding the
// call's arguments to a parameter list, and the conversions of argument values.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_tavrin::python_ffi {

// A parameter list: every parameter may be passed by position or by keyword, and the first
// `required` ones must be passed.
struct Signature {
  const char* qualified_name;  // "PyFilter.vrn3()", "render_vrn3()"
  std::span<const char* const> names;
  std::size_t required;
};

// Each fills `out` (one borrowed slot per parameter, nullptr when not passed) and returns true, or
// returns false with the TypeError of the first fault set.
// For the fast calling convention with keywords.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    PyObject** out);
// For constructors, which receive a tuple and a dictionary.
bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** out);

// Conversions. Each returns false with the Python error set; the error carries no argument name.

// A str (or subclass) as UTF-8, viewed in place: valid while `obj` lives.
bool to_text(PyObject* obj, std::string_view& out);
// Any sequence but a str, each element by the text rule.
bool to_text_list(PyObject* obj, std::vector<std::string>& out);
// An int, or anything with __index__, from 0 to the largest std::size_t.
bool to_unsigned(PyObject* obj, std::size_t& out);

// After a failed conversion of argument `name`: an exact TypeError becomes TypeError
// "argument '<name>': <message>" caused by the first one; other errors stay as they are.
void prefix_argument_error(const char* name);

// A conversion of one named argument: `convert(obj, out)` with the prefix rule applied.
template <class T>
bool convert_argument(const char* name, PyObject* obj, bool (*convert)(PyObject*, T&), T& out) {
  if (convert(obj, out)) return true;
  prefix_argument_error(name);
  return false;
}

// An optional unsigned argument: absent or None gives no value.
bool convert_optional_unsigned(const char* name, PyObject* obj, std::optional<std::size_t>& out);

}  // namespace orvane_tavrin::python_ffi
