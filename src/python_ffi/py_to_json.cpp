#include "python_ffi/py_to_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "python_ffi/py_ref.h"
#include "python_ffi/raised_exception.h"

namespace orvane_tavrin::python_ffi {
namespace {

using json::Json;
// Entries are appended to the object's vector directly: no search per key, and a mapping that
// yields one key twice keeps both entries, so that the configuration reader reports the repeat.
using ObjectEntries = Json::object_t::Container;

constexpr const char* kNoStrText = "<exception str() failed>";

std::string qualified_name(PyTypeObject* type) {
  PyRef name(PyType_GetQualName(type));
  Py_ssize_t size = 0;
  const char* data = name ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
  if (data == nullptr) {
    PyErr_Clear();
    return type->tp_name;
  }
  return std::string(data, static_cast<std::size_t>(size));
}

// "<type>: <str>" of an exception; "<type>: <exception str() failed>" when its string form
// cannot be produced.
std::string describe(PyObject* exception) {
  std::string text = qualified_name(Py_TYPE(exception)) + ": ";
  PyRef message(PyObject_Str(exception));
  Py_ssize_t size = 0;
  const char* data = message ? PyUnicode_AsUTF8AndSize(message.get(), &size) : nullptr;
  if (data == nullptr) {
    PyErr_Clear();
    return text + kNoStrText;
  }
  return text.append(data, static_cast<std::size_t>(size));
}

// Turns the exception the interpreter just raised into the conversion's failure text; one that is
// not an Exception is left raised.
[[noreturn]] void throw_raised() {
  PyRef exception = take_raised_exception();
  if (!exception) throw std::logic_error("a Python call failed without raising");
  if (!PyObject_TypeCheck(exception.get(), reinterpret_cast<PyTypeObject*>(PyExc_Exception))) {
    restore_raised_exception(std::move(exception));
    throw PythonExceptionRaised{};
  }
  throw ConversionError(describe(exception.get()));
}

PyObject* checked(PyObject* result) {
  if (result == nullptr) throw_raised();
  return result;
}

// Objects made once and kept for the life of the process. Not a function-local static: an import
// may let another thread run, and that thread must not wait on a C++ initialisation guard while
// holding the interpreter lock.
template <class Make>
PyObject* kept(PyObject*& slot, Make&& make) {
  if (slot == nullptr) slot = checked(make());
  return slot;
}

PyObject* abc_class(const char* name) {
  PyRef module(checked(PyImport_ImportModule("collections.abc")));
  return PyObject_GetAttrString(module.get(), name);
}

bool is_instance(PyObject* value, PyObject* cls) {
  const int result = PyObject_IsInstance(value, cls);
  if (result < 0) throw_raised();
  return result == 1;
}

bool is_sequence_object(PyObject* value) {
  static PyObject* cls = nullptr;
  return is_instance(value, kept(cls, [] { return abc_class("Sequence"); }));
}

bool is_mapping_object(PyObject* value) {
  static PyObject* cls = nullptr;
  return is_instance(value, kept(cls, [] { return abc_class("Mapping"); }));
}

std::string_view utf8_of(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);  // lone surrogates: the encoding error
  if (data == nullptr) throw_raised();
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::string key_text(PyObject* key) {
  if (!PyUnicode_Check(key)) {
    throw ConversionError("unexpected type: '" + qualified_name(Py_TYPE(key)) + "' object cannot be converted to 'str'");
  }
  return std::string(utf8_of(key));
}

// Compares two ints as plain ints: an int subclass's own comparison methods are not run.
bool int_less_equal(PyObject* a, PyObject* b) {
  PyRef result(checked(PyLong_Type.tp_richcompare(a, b, Py_LE)));
  return result.get() == Py_True;
}

// Integers outside the JSON range but within 128 bits (signed from -2^127, unsigned up to 2^128-1)
// are out of range; larger ones are refused with the interpreter's own overflow error.
[[noreturn]] void refuse_int(PyObject* value) {
  static PyObject* low = nullptr;
  static PyObject* high = nullptr;
  kept(low, [] { return PyLong_FromString("-170141183460469231731687303715884105728", nullptr, 10); });
  kept(high, [] { return PyLong_FromString("340282366920938463463374607431768211455", nullptr, 10); });
  if (int_less_equal(low, value) && int_less_equal(value, high)) throw ConversionError("JSON number out of range");
  PyLong_AsLongLong(value);  // raises OverflowError
  throw_raised();
}

// Non-negative integers are unsigned, as the JSON reader makes them.
Json int_to_json(PyObject* value) {
  int overflow = 0;
  const long long signed_value = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow == 0) {
    if (signed_value == -1 && PyErr_Occurred()) throw_raised();
    if (signed_value >= 0) return Json(static_cast<std::uint64_t>(signed_value));
    return Json(static_cast<std::int64_t>(signed_value));
  }
  if (overflow > 0) {
    const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(value);
    if (unsigned_value != std::numeric_limits<unsigned long long>::max() || !PyErr_Occurred()) {
      return Json(static_cast<std::uint64_t>(unsigned_value));
    }
    PyErr_Clear();
  }
  refuse_int(value);
}

class Converter {
 public:
  void convert(PyObject* value, Json& out);

 private:
  // Marks `container` as open while its elements are converted.
  class Open {
   public:
    Open(Converter& converter, PyObject* container);
    ~Open() { open_.pop_back(); }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    std::vector<PyObject*>& open_;
  };

  void convert_list(PyObject* list, Json& out);
  void convert_tuple(PyObject* tuple, Json& out);
  void convert_dict(PyObject* dict, Json& out);
  void convert_iterable(PyObject* iterable, Json& out);
  void convert_sequence(PyObject* sequence, Json& out);
  void convert_mapping(PyObject* mapping, Json& out);
  void add_entry(ObjectEntries& entries, std::string key, PyObject* value);

  // The containers between the top and the value being converted, outermost first. Each is alive
  // while it is open: a parent holds it or a reference taken for its conversion does. The nesting
  // bound keeps the search for a repeat short.
  std::vector<PyObject*> open_;
};

Converter::Open::Open(Converter& converter, PyObject* container) : open_(converter.open_) {
  if (open_.size() >= static_cast<std::size_t>(kMaxConfigNesting)) {
    throw ConversionError("nesting deeper than " + std::to_string(kMaxConfigNesting) + " levels");
  }
  if (std::find(open_.begin(), open_.end(), container) != open_.end()) {
    throw ConversionError("circular reference: a list, dict or other container contains itself");
  }
  open_.push_back(container);
}

void Converter::convert(PyObject* value, Json& out) {
  if (value == Py_None) {
    out = nullptr;
  } else if (PyBool_Check(value)) {
    out = value == Py_True;
  } else if (PyLong_Check(value)) {
    out = int_to_json(value);
  } else if (PyList_Check(value)) {
    convert_list(value, out);
  } else if (PyTuple_Check(value)) {
    convert_tuple(value, out);
  } else if (PyDict_Check(value)) {
    convert_dict(value, out);
  } else if (PyUnicode_Check(value)) {
    out = utf8_of(value);
  } else if (PyBytes_Check(value) || PyByteArray_Check(value)) {
    throw ConversionError("invalid type: byte array, expected any valid JSON value");
  } else if (PyFloat_Check(value)) {
    const double number = PyFloat_AS_DOUBLE(value);
    if (std::isfinite(number)) {
      out = number;
    } else {
      out = nullptr;
    }
  } else if (PyAnySet_Check(value)) {
    convert_iterable(value, out);
  } else if (is_sequence_object(value)) {
    convert_sequence(value, out);
  } else if (is_mapping_object(value)) {
    convert_mapping(value, out);
  } else {
    throw ConversionError("unsupported type " + qualified_name(Py_TYPE(value)));
  }
}

void Converter::convert_list(PyObject* list, Json& out) {
  Open open(*this, list);
  out = Json::array();
  Json::array_t& items = out.get_ref<Json::array_t&>();
  items.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
  // The size is read again on every step: Python code run by a conversion may change the list.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyRef item(Py_NewRef(PyList_GET_ITEM(list, i)));
    convert(item.get(), items.emplace_back());
  }
}

void Converter::convert_tuple(PyObject* tuple, Json& out) {
  Open open(*this, tuple);
  out = Json::array();
  Json::array_t& items = out.get_ref<Json::array_t&>();
  const Py_ssize_t size = PyTuple_GET_SIZE(tuple);
  items.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) convert(PyTuple_GET_ITEM(tuple, i), items.emplace_back());
}

void Converter::add_entry(ObjectEntries& entries, std::string key, PyObject* value) {
  Json& slot = entries.emplace_back(std::move(key), Json()).second;
  convert(value, slot);
}

void Converter::convert_dict(PyObject* dict, Json& out) {
  Open open(*this, dict);
  out = Json::object();
  ObjectEntries& entries = out.get_ref<Json::object_t&>();
  entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value)) {
    // Held across the conversion, which may run Python code that changes the dict.
    PyRef held_key(Py_NewRef(key));
    PyRef held_value(Py_NewRef(value));
    add_entry(entries, key_text(held_key.get()), held_value.get());
  }
}

void Converter::convert_iterable(PyObject* iterable, Json& out) {
  Open open(*this, iterable);
  out = Json::array();
  Json::array_t& items = out.get_ref<Json::array_t&>();
  PyRef iterator(checked(PyObject_GetIter(iterable)));
  while (PyRef item{PyIter_Next(iterator.get())}) convert(item.get(), items.emplace_back());
  if (PyErr_Occurred()) throw_raised();
}

void Converter::convert_sequence(PyObject* sequence, Json& out) {
  Open open(*this, sequence);
  const Py_ssize_t size = PyObject_Size(sequence);
  if (size < 0) throw_raised();
  out = Json::array();
  Json::array_t& items = out.get_ref<Json::array_t&>();
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyRef index(checked(PyLong_FromSsize_t(i)));
    PyRef item(checked(PyObject_GetItem(sequence, index.get())));
    convert(item.get(), items.emplace_back());
  }
}

void Converter::convert_mapping(PyObject* mapping, Json& out) {
  Open open(*this, mapping);
  PyRef keys(checked(PyMapping_Keys(mapping)));  // a list
  out = Json::object();
  ObjectEntries& entries = out.get_ref<Json::object_t&>();
  const Py_ssize_t size = PyList_GET_SIZE(keys.get());
  entries.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* key = PyList_GET_ITEM(keys.get(), i);  // borrowed from the list, which only we hold
    std::string text = key_text(key);
    PyRef value(checked(PyObject_GetItem(mapping, key)));
    add_entry(entries, std::move(text), value.get());
  }
}

}  // namespace

json::Json py_to_json(PyObject* value) {
  Json out;
  Converter().convert(value, out);
  return out;
}

}  // namespace orvane_tavrin::python_ffi
