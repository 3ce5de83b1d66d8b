// The rows of the conversion of Python values into JSON values, tried in order, the first that matches
// deciding, with the rules for the scalars. Both the conversion's walk and the in-place view of a
// configuration read values through these, so that they cannot disagree.
#pragma once

#include <Python.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane_tavrin::python_ffi {

enum class Row : std::uint8_t {
  Null,
  Boolean,
  Integer,  // int or a subclass
  List,     // list or a subclass
  Tuple,    // tuple or a subclass
  Dict,     // dict or a subclass
  String,   // str or a subclass
  Bytes,    // bytes, bytearray or a subclass: refused
  Float,    // float or a subclass
  Set,      // set, frozenset or a subclass
  Other,    // asks the interpreter: a sequence object, a mapping object, else unsupported
};

// The row that the value's type decides; Row::Other for the rest.
[[gnu::always_inline]] inline Row row_of(PyObject* value) {
  // The commonest exact types first: no earlier row can hold them, so the order holds.
  PyTypeObject* const type = Py_TYPE(value);
  if (type == &PyUnicode_Type) return Row::String;
  if (type == &PyDict_Type) return Row::Dict;
  if (type == &PyList_Type) return Row::List;
  if (value == Py_None) return Row::Null;
  if (PyBool_Check(value)) return Row::Boolean;
  if (PyLong_Check(value)) return Row::Integer;
  if (PyList_Check(value)) return Row::List;
  if (PyTuple_Check(value)) return Row::Tuple;
  if (PyDict_Check(value)) return Row::Dict;
  if (PyUnicode_Check(value)) return Row::String;
  if (PyBytes_Check(value) || PyByteArray_Check(value)) return Row::Bytes;
  if (PyFloat_Check(value)) return Row::Float;
  if (PyAnySet_Check(value)) return Row::Set;
  return Row::Other;
}

// An int as JSON types it: negative ones signed, the others unsigned.
struct JsonInteger {
  bool negative;
  std::int64_t signed_value;
  std::uint64_t unsigned_value;
};

// The JSON integer of an int (or subclass, read from its storage), or nothing outside both 64-bit
// ranges. Never leaves an exception raised.
inline std::optional<JsonInteger> json_integer(PyObject* value) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow == 0) return JsonInteger{number < 0, number, static_cast<std::uint64_t>(number)};
  if (overflow < 0) return std::nullopt;
  const unsigned long long big = PyLong_AsUnsignedLongLong(value);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return JsonInteger{false, 0, big};
}

// The UTF-8 text of a str (or subclass), or nothing with the encoding error raised (lone surrogates).
// Most texts are ASCII, which is its own UTF-8. The text lives as long as the str.
[[gnu::always_inline]] inline std::optional<std::string_view> utf8_text(PyObject* text) {
  if (PyUnicode_IS_COMPACT_ASCII(text)) {
    return std::string_view(static_cast<const char*>(PyUnicode_DATA(text)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

// A float's JSON number; NaN and the infinities are null.
inline std::optional<double> json_number(PyObject* value) {
  const double number = PyFloat_AS_DOUBLE(value);
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace orvane_tavrin::python_ffi
