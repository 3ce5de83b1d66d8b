#include "python_ffi/py_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "python_ffi/py_to_json.h"

namespace orvane_tavrin::python_ffi {
namespace {

using templating::reading::ValueKind;
using templating::reading::ValueView;
using templating::reading::ValueViewOps;

PyObject* object_of(const void* value) { return const_cast<PyObject*>(static_cast<const PyObject*>(value)); }

// The text of a str that encodes(): an ASCII one holds it, another has it cached since encodes().
std::string_view utf8_of(PyObject* text) {
  if (PyUnicode_IS_COMPACT_ASCII(text)) {
    return std::string_view(static_cast<const char*>(PyUnicode_DATA(text)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  return std::string_view(data, static_cast<std::size_t>(size));
}

// Integers as the JSON conversion types them: negative ones signed, the others unsigned. False for
// one outside both 64-bit ranges.
bool integer_kind(PyObject* value, ValueKind& kind) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow == 0) {
    kind = number < 0 ? ValueKind::Signed : ValueKind::Unsigned;
    return true;
  }
  if (overflow < 0) return false;
  PyLong_AsUnsignedLongLong(value);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  kind = ValueKind::Unsigned;
  return true;
}

bool encodes(PyObject* text) {
  if (PyUnicode_IS_ASCII(text) || PyUnicode_AsUTF8AndSize(text, nullptr) != nullptr) return true;
  PyErr_Clear();  // a lone surrogate: py_to_json reports it
  return false;
}

// `depth`: the containers around the value checked, which count towards the nesting bound.
class PlainCheck {
 public:
  explicit PlainCheck(std::size_t depth) : depth_(depth) {}

  bool check(PyObject* value) {
    if (value == Py_None || PyBool_Check(value) || PyFloat_CheckExact(value)) return true;
    if (PyLong_CheckExact(value)) {
      ValueKind kind;
      return integer_kind(value, kind);
    }
    if (PyUnicode_CheckExact(value)) return encodes(value);
    const bool list = PyList_CheckExact(value);
    const bool tuple = PyTuple_CheckExact(value);
    const bool dict = PyDict_CheckExact(value);
    if (!list && !tuple && !dict) return false;
    if (depth_ + open_.size() >= static_cast<std::size_t>(kMaxConfigNesting) ||
        std::find(open_.begin(), open_.end(), value) != open_.end()) {
      return false;
    }
    open_.push_back(value);
    const bool plain = dict ? check_dict(value) : check_items(value, list);
    open_.pop_back();
    return plain;
  }

 private:
  bool check_items(PyObject* sequence, bool list) {
    const Py_ssize_t size = list ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence);
    for (Py_ssize_t i = 0; i < size; ++i) {
      if (!check(list ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i))) return false;
    }
    return true;
  }

  bool check_dict(PyObject* dict) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &position, &key, &value)) {
      if (!PyUnicode_CheckExact(key) || !encodes(key) || !check(value)) return false;
    }
    return true;
  }

  std::size_t depth_;
  std::vector<PyObject*> open_;  // the containers being checked, outermost first
};

// The reading's checks: each value the reader reaches is checked as PlainCheck would; the reader's own
// records nest far less deep than the bound, and a container inside itself makes it fail.
ValueKind kind_of(const void* held) {
  PyObject* value = object_of(held);
  // Strings first: most values read are strings.
  if (PyUnicode_CheckExact(value)) {
    if (!encodes(value)) throw NotPlain{};
    return ValueKind::String;
  }
  if (value == Py_None) return ValueKind::Null;
  if (PyBool_Check(value)) return ValueKind::Boolean;
  if (PyLong_CheckExact(value)) {
    ValueKind kind = ValueKind::Unsigned;
    if (!integer_kind(value, kind)) throw NotPlain{};
    return kind;
  }
  if (PyFloat_CheckExact(value)) return std::isfinite(PyFloat_AS_DOUBLE(value)) ? ValueKind::Float : ValueKind::Null;
  if (PyDict_CheckExact(value)) return ValueKind::Object;
  if (PyList_CheckExact(value) || PyTuple_CheckExact(value)) return ValueKind::Array;
  throw NotPlain{};
}

std::size_t size_of(const void* held) {
  PyObject* value = object_of(held);
  return static_cast<std::size_t>(PyList_CheckExact(value) ? PyList_GET_SIZE(value) : PyTuple_GET_SIZE(value));
}

// A container being converted, linked to the one around it.
struct OpenContainer {
  PyObject* value;
  const OpenContainer* outer;
};

// The value as py_to_json converts it, checked as it is converted: one walk where checking whole and
// then converting took two. `depth` counts the containers around the value, `open` those of them
// being converted here.
void convert_plain(PyObject* value, json::Json& out, std::size_t depth, const OpenContainer* open) {
  const ValueKind kind = kind_of(value);
  switch (kind) {
    case ValueKind::Null: out = nullptr; return;
    case ValueKind::Boolean: out = value == Py_True; return;
    case ValueKind::Signed: out = static_cast<std::int64_t>(PyLong_AsLongLong(value)); return;
    case ValueKind::Unsigned: out = static_cast<std::uint64_t>(PyLong_AsUnsignedLongLong(value)); return;
    case ValueKind::Float: out = PyFloat_AS_DOUBLE(value); return;
    case ValueKind::String: out = utf8_of(value); return;
    default: break;
  }
  if (depth >= static_cast<std::size_t>(kMaxConfigNesting)) throw NotPlain{};
  for (const OpenContainer* container = open; container != nullptr; container = container->outer) {
    if (container->value == value) throw NotPlain{};
  }
  const OpenContainer inner{value, open};
  if (kind == ValueKind::Object) {
    out = json::Json::object();
    auto& entries = out.get_ref<json::Json::object_t&>();
    entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(value)));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* entry = nullptr;
    while (PyDict_Next(value, &position, &key, &entry)) {
      if (!PyUnicode_CheckExact(key) || !encodes(key)) throw NotPlain{};
      convert_plain(entry, entries.emplace_back(std::string(utf8_of(key)), json::Json()).second, depth + 1, &inner);
    }
    return;
  }
  const std::size_t size = size_of(value);
  out = json::Json::array();
  auto& items = out.get_ref<json::Json::array_t&>();
  items.reserve(size);
  const bool list = PyList_CheckExact(value);
  for (std::size_t i = 0; i < size; ++i) {
    const auto index = static_cast<Py_ssize_t>(i);
    convert_plain(list ? PyList_GET_ITEM(value, index) : PyTuple_GET_ITEM(value, index), items.emplace_back(),
                  depth + 1, &inner);
  }
}

void check_whole(PyObject* value, std::size_t depth) {
  if (!PlainCheck(depth).check(value)) throw NotPlain{};
}

ValueView element_of(const void* held, std::size_t index) {
  PyObject* value = object_of(held);
  const auto i = static_cast<Py_ssize_t>(index);
  return plain_view(PyList_CheckExact(value) ? PyList_GET_ITEM(value, i) : PyTuple_GET_ITEM(value, i));
}

void entries_of(const void* held, void* context, void (*visit)(void*, std::string_view, ValueView)) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object_of(held), &position, &key, &value)) {
    if (!PyUnicode_CheckExact(key) || !encodes(key)) throw NotPlain{};
    visit(context, utf8_of(key), plain_view(value));
  }
}

const ValueViewOps kPlainOps = {
    kind_of,
    [](const void* value) { return object_of(value) == Py_True; },
    [](const void* value) { return static_cast<std::int64_t>(PyLong_AsLongLong(object_of(value))); },
    [](const void* value) { return static_cast<std::uint64_t>(PyLong_AsUnsignedLongLong(object_of(value))); },
    [](const void* value) { return PyFloat_AS_DOUBLE(object_of(value)); },
    [](const void* value) { return utf8_of(object_of(value)); },
    size_of,
    element_of,
    entries_of,
    [](const void* value, std::size_t depth) {
      json::Json out;
      convert_plain(object_of(value), out, depth, nullptr);
      return out;
    },
    [](const void* value, std::size_t depth) { check_whole(object_of(value), depth); },
};

}  // namespace

bool is_plain_config(PyObject* value) { return PlainCheck(0).check(value); }

ValueView plain_view(PyObject* value) { return ValueView(value, kPlainOps); }

}  // namespace orvane_tavrin::python_ffi
