#include "python_ffi/py_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python_ffi/py_to_json.h"

namespace orvane_tavrin::python_ffi {
namespace {

using templating::reading::ValueKind;
using templating::reading::ValueView;
using templating::reading::ValueViewOps;

PyObject* object_of(const void* value) { return const_cast<PyObject*>(static_cast<const PyObject*>(value)); }

inline ValueView classify(PyObject* value);
json::Json to_json_of(const void* held, std::size_t depth);
void check_whole(const void* held, std::size_t depth);
void entries_of(const void* held, void* context, void (*visit)(void*, std::string_view, const ValueView&));

// Scalars are never opened; the containers open only as their kind allows.
const ValueViewOps kScalarOps = {nullptr, nullptr, to_json_of, check_whole};
const ValueViewOps kListOps = {
    [](const void* held, std::size_t index) {
      return classify(PyList_GET_ITEM(object_of(held), static_cast<Py_ssize_t>(index)));
    },
    nullptr, to_json_of, check_whole};
const ValueViewOps kTupleOps = {
    [](const void* held, std::size_t index) {
      return classify(PyTuple_GET_ITEM(object_of(held), static_cast<Py_ssize_t>(index)));
    },
    nullptr, to_json_of, check_whole};
const ValueViewOps kDictOps = {nullptr, entries_of, to_json_of, check_whole};

// An integer as the JSON conversion types it: negative ones signed, the others unsigned. Nothing for
// one outside both 64-bit ranges.
std::optional<ValueView> integer_view(PyObject* value) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow == 0) {
    return number < 0 ? ValueView::of_signed(value, kScalarOps, number)
                      : ValueView::of_unsigned(value, kScalarOps, static_cast<std::uint64_t>(number));
  }
  if (overflow < 0) return std::nullopt;
  const unsigned long long big = PyLong_AsUnsignedLongLong(value);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return ValueView::of_unsigned(value, kScalarOps, big);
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
    if (PyLong_CheckExact(value)) return integer_view(value).has_value();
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

// The text of a str, or NotPlain for one that does not encode (a lone surrogate: py_to_json
// reports it).
[[gnu::always_inline]] inline std::string_view text_of(PyObject* text) {
  if (PyUnicode_IS_COMPACT_ASCII(text)) {
    return std::string_view(static_cast<const char*>(PyUnicode_DATA(text)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) {
    PyErr_Clear();
    throw NotPlain{};
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

[[gnu::always_inline]] inline std::string_view key_text(PyObject* key) {
  if (!PyUnicode_CheckExact(key)) throw NotPlain{};
  return text_of(key);
}

// The reading's checks: each value the reader reaches is checked as PlainCheck would when its view is
// made; the reader's own records nest far less deep than the bound, and a container inside itself
// makes it fail. Inlined where views are made, one value after another.
[[gnu::always_inline]] inline ValueView classify(PyObject* value) {
  // Exact type tests in the order values are met: strings most, then dicts and lists.
  if (PyUnicode_CheckExact(value)) return ValueView::of_string(value, kScalarOps, text_of(value));
  if (PyDict_CheckExact(value)) return ValueView(value, kDictOps, ValueKind::Object);
  if (PyList_CheckExact(value)) {
    return ValueView::of_array(value, kListOps, static_cast<std::size_t>(PyList_GET_SIZE(value)));
  }
  if (value == Py_None) return ValueView(value, kScalarOps, ValueKind::Null);
  if (PyBool_Check(value)) return ValueView::of_boolean(value, kScalarOps, value == Py_True);
  if (PyLong_CheckExact(value)) {
    if (const std::optional<ValueView> integer = integer_view(value)) return *integer;
    throw NotPlain{};
  }
  if (PyFloat_CheckExact(value)) {
    const double number = PyFloat_AS_DOUBLE(value);
    return std::isfinite(number) ? ValueView::of_float(value, kScalarOps, number)
                                 : ValueView(value, kScalarOps, ValueKind::Null);
  }
  if (PyTuple_CheckExact(value)) {
    return ValueView::of_array(value, kTupleOps, static_cast<std::size_t>(PyTuple_GET_SIZE(value)));
  }
  throw NotPlain{};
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
  const ValueView view = classify(value);
  switch (view.kind()) {
    case ValueKind::Null: out = nullptr; return;
    case ValueKind::Boolean: out = view.boolean(); return;
    case ValueKind::Signed: out = view.signed_integer(); return;
    case ValueKind::Unsigned: out = view.unsigned_integer(); return;
    case ValueKind::Float: out = view.floating(); return;
    case ValueKind::String: out = view.string(); return;
    default: break;
  }
  if (depth >= static_cast<std::size_t>(kMaxConfigNesting)) throw NotPlain{};
  for (const OpenContainer* container = open; container != nullptr; container = container->outer) {
    if (container->value == value) throw NotPlain{};
  }
  const OpenContainer inner{value, open};
  if (view.is_object()) {
    out = json::Json::object();
    auto& entries = out.get_ref<json::Json::object_t&>();
    entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(value)));
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* entry = nullptr;
    while (PyDict_Next(value, &position, &key, &entry)) {
      convert_plain(entry, entries.emplace_back(std::string(key_text(key)), json::Json()).second, depth + 1, &inner);
    }
    return;
  }
  const std::size_t size = view.size();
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

json::Json to_json_of(const void* held, std::size_t depth) {
  json::Json out;
  convert_plain(object_of(held), out, depth, nullptr);
  return out;
}

void check_whole(const void* held, std::size_t depth) {
  if (!PlainCheck(depth).check(object_of(held))) throw NotPlain{};
}

void entries_of(const void* held, void* context, void (*visit)(void*, std::string_view, const ValueView&)) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object_of(held), &position, &key, &value)) visit(context, key_text(key), classify(value));
}

}  // namespace

bool is_plain_config(PyObject* value) { return PlainCheck(0).check(value); }

ValueView plain_view(PyObject* value) { return classify(value); }

}  // namespace orvane_tavrin::python_ffi
