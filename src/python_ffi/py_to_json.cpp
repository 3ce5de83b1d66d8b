#include "python_ffi/py_to_json.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "json/object_filler.h"
#include "memory/stack_room.h"
#include "python_ffi/conversion_rows.h"
#include "python_ffi/py_ref.h"
#include "python_ffi/raised_exception.h"

namespace orvane_tavrin::python_ffi {
namespace {

using json::Json;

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

// Plain: reads only what is in storage and stops with NotPlain where Python code would run or a fault
// would be reported. Full: the whole conversion.
enum class Mode { Plain, Full };

template <Mode mode>
class Walk {
 public:
  // `depth`: the containers around the value, which count towards the nesting bound.
  explicit Walk(std::size_t depth) : depth_(depth) {}

  // A container being converted, linked to the one around it. Each is alive while it is open: a
  // parent holds it or a reference taken for its conversion does.
  struct Open {
    PyObject* container;
    const Open* outer;
    std::size_t depth;  // the containers open, this one included
  };

  void convert(PyObject* value, Json& out, const Open* outer);

 private:
  static constexpr bool kPlain = mode == Mode::Plain;

  Open enter(PyObject* container, const Open* outer) const;
  std::string_view text(PyObject* value) const;
  std::string_view key_text(PyObject* key) const;
  void convert_list(PyObject* list, Json& out, const Open& open);
  void convert_tuple(PyObject* tuple, Json& out, const Open& open);
  void convert_dict(PyObject* dict, Json& out, const Open& open);
  void convert_keyed(PyObject* mapping, PyObject* keys, Json& out, const Open& open);
  void convert_iterable(PyObject* iterable, Json& out, const Open& open);
  void convert_sequence(PyObject* sequence, Json& out, const Open& open);

  std::size_t depth_;
};

// The conversion table: the row decides, each row as its entry in conversion_rows.h says.
template <Mode mode>
void Walk<mode>::convert(PyObject* value, Json& out, const Open* outer) {
  switch (row_of(value)) {
    case Row::Null:
      out = nullptr;
      return;
    case Row::Boolean:
      out = value == Py_True;
      return;
    case Row::Integer:
      if (const std::optional<JsonInteger> integer = json_integer(value)) {
        if (integer->negative) {
          out = integer->signed_value;
        } else {
          out = integer->unsigned_value;
        }
        return;
      }
      if constexpr (kPlain) throw NotPlain{};
      refuse_int(value);
    case Row::List:
      convert_list(value, out, enter(value, outer));
      return;
    case Row::Tuple:
      convert_tuple(value, out, enter(value, outer));
      return;
    case Row::Dict:
      // A subclass may order its keys its own way: it is read through its iteration.
      if (PyDict_CheckExact(value)) {
        convert_dict(value, out, enter(value, outer));
      } else if constexpr (kPlain) {
        throw NotPlain{};
      } else {
        convert_keyed(value, value, out, enter(value, outer));
      }
      return;
    case Row::String:
      out = text(value);
      return;
    case Row::Bytes:
      if constexpr (kPlain) throw NotPlain{};
      throw ConversionError("invalid type: byte array, expected any valid JSON value");
    case Row::Float:
      if (const std::optional<double> number = json_number(value)) {
        out = *number;
      } else {
        out = nullptr;
      }
      return;
    case Row::Set:
      if constexpr (kPlain) throw NotPlain{};
      convert_iterable(value, out, enter(value, outer));
      return;
    case Row::Other:
      break;
  }
  if constexpr (kPlain) throw NotPlain{};
  if (is_sequence_object(value)) {
    convert_sequence(value, out, enter(value, outer));
  } else if (is_mapping_object(value)) {
    const Open open = enter(value, outer);
    PyRef keys(checked(PyMapping_Keys(value)));  // a list
    convert_keyed(value, keys.get(), out, open);
  } else {
    throw ConversionError("unsupported type " + qualified_name(Py_TYPE(value)));
  }
}

template <Mode mode>
typename Walk<mode>::Open Walk<mode>::enter(PyObject* container, const Open* outer) const {
  const std::size_t around = outer != nullptr ? outer->depth : depth_;
  if (around >= static_cast<std::size_t>(kMaxConfigNesting)) {
    if constexpr (kPlain) throw NotPlain{};
    throw ConversionError("nesting deeper than " + std::to_string(kMaxConfigNesting) + " levels");
  }
  // The stack a caller's thread has may run out before the bound does.
  if (!memory::stack_room()) {
    if constexpr (kPlain) throw NotPlain{};
    throw ConversionError("nesting too deep for the calling thread's stack");
  }
  for (const Open* open = outer; open != nullptr; open = open->outer) {
    if (open->container != container) continue;
    if constexpr (kPlain) throw NotPlain{};
    throw ConversionError("circular reference: a list, dict or other container contains itself");
  }
  return Open{container, outer, around + 1};
}

template <Mode mode>
std::string_view Walk<mode>::text(PyObject* value) const {
  if (const std::optional<std::string_view> utf8 = utf8_text(value)) return *utf8;
  if constexpr (kPlain) {
    PyErr_Clear();
    throw NotPlain{};
  }
  throw_raised();  // lone surrogates: the encoding error
}

template <Mode mode>
std::string_view Walk<mode>::key_text(PyObject* key) const {
  if constexpr (kPlain) {
    // Keys of other types may repeat a text, which only the full conversion merges.
    if (!PyUnicode_CheckExact(key)) throw NotPlain{};
  } else if (!PyUnicode_Check(key)) {
    throw ConversionError("unexpected type: '" + qualified_name(Py_TYPE(key)) + "' object cannot be converted to 'str'");
  }
  return text(key);
}

template <Mode mode>
void Walk<mode>::convert_list(PyObject* list, Json& out, const Open& open) {
  out = Json::array();
  Json::array_t& items = out.get_ref<Json::array_t&>();
  items.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
  // The size is read again on every step: Python code run by a conversion may change the list.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    if constexpr (kPlain) {
      convert(PyList_GET_ITEM(list, i), items.emplace_back(), &open);
    } else {
      PyRef item(Py_NewRef(PyList_GET_ITEM(list, i)));
      convert(item.get(), items.emplace_back(), &open);
    }
  }
}

template <Mode mode>
void Walk<mode>::convert_tuple(PyObject* tuple, Json& out, const Open& open) {
  out = Json::array();
  Json::array_t& items = out.get_ref<Json::array_t&>();
  const Py_ssize_t size = PyTuple_GET_SIZE(tuple);
  items.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) convert(PyTuple_GET_ITEM(tuple, i), items.emplace_back(), &open);
}

template <Mode mode>
void Walk<mode>::convert_dict(PyObject* dict, Json& out, const Open& open) {
  out = Json::object();
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  if constexpr (kPlain) {
    // Exact str keys of one dict never share a text: entries are appended without a search.
    auto& entries = out.get_ref<Json::object_t&>();
    entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    while (PyDict_Next(dict, &position, &key, &value)) {
      convert(value, entries.emplace_back(std::string(key_text(key)), Json()).second, &open);
    }
  } else {
    json::ObjectFiller filler(out);  // keys of str subclasses may share a text
    while (PyDict_Next(dict, &position, &key, &value)) {
      // Held across the conversion, which may run Python code that changes the dict.
      PyRef held_key(Py_NewRef(key));
      PyRef held_value(Py_NewRef(value));
      convert(held_value.get(), filler.slot(key_text(held_key.get())), &open);
    }
  }
}

// The entries of `mapping` for the keys that iterating `keys` yields, in that order.
template <Mode mode>
void Walk<mode>::convert_keyed(PyObject* mapping, PyObject* keys, Json& out, const Open& open) {
  out = Json::object();
  json::ObjectFiller filler(out);
  PyRef iterator(checked(PyObject_GetIter(keys)));
  while (PyRef key{PyIter_Next(iterator.get())}) {
    const std::string_view key_utf8 = key_text(key.get());  // lives with the key
    PyRef value(checked(PyObject_GetItem(mapping, key.get())));
    convert(value.get(), filler.slot(key_utf8), &open);
  }
  if (PyErr_Occurred()) throw_raised();
}

template <Mode mode>
void Walk<mode>::convert_iterable(PyObject* iterable, Json& out, const Open& open) {
  out = Json::array();
  Json::array_t& items = out.get_ref<Json::array_t&>();
  PyRef iterator(checked(PyObject_GetIter(iterable)));
  while (PyRef item{PyIter_Next(iterator.get())}) convert(item.get(), items.emplace_back(), &open);
  if (PyErr_Occurred()) throw_raised();
}

template <Mode mode>
void Walk<mode>::convert_sequence(PyObject* sequence, Json& out, const Open& open) {
  const Py_ssize_t size = PyObject_Size(sequence);
  if (size < 0) throw_raised();
  out = Json::array();
  Json::array_t& items = out.get_ref<Json::array_t&>();
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyRef index(checked(PyLong_FromSsize_t(i)));
    PyRef item(checked(PyObject_GetItem(sequence, index.get())));
    convert(item.get(), items.emplace_back(), &open);
  }
}

}  // namespace

json::Json py_to_json(PyObject* value) {
  Json out;
  Walk<Mode::Full>(0).convert(value, out, nullptr);
  return out;
}

json::Json plain_to_json(PyObject* value, std::size_t depth) {
  Json out;
  Walk<Mode::Plain>(depth).convert(value, out, nullptr);
  return out;
}

}  // namespace orvane_tavrin::python_ffi
