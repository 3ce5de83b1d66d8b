/*
 * Binds the arguments of a Python call to a Signature's named slots, for both vectorcall and
 * tuple-plus-dict calls, then converts them to C++ values. Both bind_arguments overloads gather
 * keywords as borrowed name/value pairs. bind then places the positionals and keywords into `out`,
 * raising CPython-style TypeErrors for too many, unexpected, duplicate or missing arguments. The
 * converters accept a str, a non-str sequence of str, or an object with __index__.
 * prefix_argument_error wraps a conversion TypeError so that its message names the argument.
 */
#include "python_ffi/arguments.h"

#include <algorithm>
#include <utility>

#include "python_ffi/boxed.h"
#include "python_ffi/py_ref.h"
#include "python_ffi/raised_exception.h"

namespace orvane_tavrin::python_ffi {
namespace {

// Enough room for any honest list of stops or tokens; a larger claimed length is not trusted
// for the reservation (the list still grows as its elements arrive).
constexpr Py_ssize_t kMaxReserve = 1 << 16;

struct Keyword {
  PyObject* name;   // borrowed str
  PyObject* value;  // borrowed
};

// Messages follow CPython: with required 1, three names and 4 given, the message is "takes from 1
// to 3 positional arguments but 4 were given".
void raise_too_many_positional(const Signature& signature, std::size_t given) {
  const char* verb = given == 1 ? "was" : "were";
  if (signature.required == signature.names.size()) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zu %s given", signature.qualified_name,
                 signature.names.size(), given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zu %s given",
                 signature.qualified_name, signature.required, signature.names.size(), given, verb);
  }
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(const std::vector<const char*>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names are joined by " and ". Three or more are separated by commas, with ", and " before
    // the last.
    if (i > 0) text += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return text;
}

bool bind(const Signature& signature, PyObject* const* positional, std::size_t positional_count,
          std::span<const Keyword> keywords, PyObject** out) {
  const std::size_t count = signature.names.size();
  if (positional_count > count) {
    raise_too_many_positional(signature, positional_count);
    return false;
  }
  // A slot left null means the argument was not given. The missing check below depends on this.
  std::fill(out, out + count, nullptr);
  std::copy(positional, positional + positional_count, out);

  for (const Keyword& keyword : keywords) {
    std::size_t index = 0;
    while (index < count && PyUnicode_CompareWithASCIIString(keyword.name, signature.names[index]) != 0) ++index;
    if (index == count) {
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", signature.qualified_name,
                   keyword.name);
      return false;
    }
    if (out[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", signature.qualified_name,
                   signature.names[index]);
      return false;
    }
    out[index] = keyword.value;
  }

  std::vector<const char*> missing;
  // Only the first `required` slots must be filled, and later slots may stay null.
  for (std::size_t i = 0; i < signature.required; ++i) {
    if (out[i] == nullptr) missing.push_back(signature.names[i]);
  }
  if (!missing.empty()) {
    PyErr_Format(PyExc_TypeError, "%s missing %zu required positional argument%s: %s", signature.qualified_name,
                 missing.size(), missing.size() == 1 ? "" : "s", quoted_list(missing).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    PyObject** out) {
  const Py_ssize_t positional_count = PyVectorcall_NARGS(nargsf);
  std::vector<Keyword> keywords;
  if (kwnames != nullptr) {
    const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
    keywords.reserve(static_cast<std::size_t>(n));
    // Keyword values follow the positional ones in `args`.
    for (Py_ssize_t i = 0; i < n; ++i) keywords.push_back({PyTuple_GET_ITEM(kwnames, i), args[positional_count + i]});
  }
  return bind(signature, args, static_cast<std::size_t>(positional_count), keywords, out);
}

bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** out) {
  std::vector<Keyword> keywords;
  if (kwargs != nullptr) {
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &name, &value)) keywords.push_back({name, value});
  }
  return bind(signature, PySequence_Fast_ITEMS(args), static_cast<std::size_t>(PyTuple_GET_SIZE(args)), keywords, out);
}

bool to_text(PyObject* obj, std::string_view& out) {
  if (!PyUnicode_Check(obj)) {
    raise_cannot_convert(obj, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);  // lone surrogates: the encoding error
  if (data == nullptr) return false;
  // The view points into the str's cached UTF-8 buffer, so it is valid only while `obj` lives.
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

bool to_text_list(PyObject* obj, std::vector<std::string>& out) {
  // A str is itself a sequence of str, so it is refused here instead of being split into
  // characters.
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "a str cannot be taken as a list of strings");
    return false;
  }
  if (!PySequence_Check(obj)) {
    raise_cannot_convert(obj, "Sequence");
    return false;
  }
  const Py_ssize_t length = PySequence_Size(obj);
  if (length < 0) {
    // The length only sizes the reservation, so its errors do not count; an interrupt or an exit does.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
  } else {
    // The reservation is capped at kMaxReserve, so a claimed length of 1,000,000 reserves only
    // 65,536.
    out.reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)));
  }
  PyRef iterator(PyObject_GetIter(obj));
  if (!iterator) return false;
  // PyIter_Next returns null both at the end and on an error. The PyErr_Occurred check below tells
  // the two apart.
  while (PyRef item{PyIter_Next(iterator.get())}) {
    std::string_view text;
    if (!to_text(item.get(), text)) return false;
    // The text is copied, because each item is released at the end of its iteration.
    out.emplace_back(text);
  }
  return !PyErr_Occurred();
}

bool to_unsigned(PyObject* obj, std::size_t& out) {
  // Accepts only objects with __index__, so a float or a str fails here with the error
  // PyNumber_Index sets.
  PyRef index(PyNumber_Index(obj));
  if (!index) return false;
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // -1 is also what the conversion returns on failure, so only a pending error marks one, such as
  // the OverflowError for a negative number.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  static_assert(sizeof(unsigned long long) == sizeof(std::size_t));
  out = static_cast<std::size_t>(value);
  return true;
}

void prefix_argument_error(const char* name) {
  PyRef error = take_raised_exception();
  if (!error) return;
  // Only an exact TypeError is wrapped; its subclasses and every other error pass unchanged.
  if (Py_TYPE(error.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    restore_raised_exception(std::move(error));
    return;
  }
  // For name "stops", TypeError("expected str") becomes TypeError("argument 'stops': expected
  // str"), with the original error as its cause.
  PyRef message(PyUnicode_FromFormat("argument '%s': %S", name, error.get()));
  // If building the wrapper fails, the original error is dropped and the new failure is the one
  // left set.
  if (!message) return;
  PyRef wrapped(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!wrapped) return;
  PyException_SetCause(wrapped.get(), error.release());  // steals the first error
  PyErr_SetObject(PyExc_TypeError, wrapped.get());
}

bool convert_optional_unsigned(const char* name, PyObject* obj, std::optional<std::size_t>& out) {
  // A missing (null) or None argument gives an empty optional rather than an error.
  if (obj == nullptr || obj == Py_None) {
    out.reset();
    return true;
  }
  std::size_t value = 0;
  if (!convert_argument(name, obj, to_unsigned, value)) return false;
  out = value;
  return true;
}

}  // namespace orvane_tavrin::python_ffi
