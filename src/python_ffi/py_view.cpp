#include "python_ffi/py_view.h"

#include <optional>
#include <string_view>

#include "python_ffi/conversion_rows.h"
#include "python_ffi/py_to_json.h"

namespace orvane_tavrin::python_ffi {
namespace {

using templating::reading::ValueKind;
using templating::reading::ValueView;
using templating::reading::ValueViewOps;

PyObject* object_of(const void* value) { return const_cast<PyObject*>(static_cast<const PyObject*>(value)); }

inline ValueView classify(PyObject* value);
void entries_of(const void* held, void* context, void (*visit)(void*, std::string_view, const ValueView&));

json::Json to_json_of(const void* held, std::size_t depth) { return plain_to_json(object_of(held), depth); }

// A value passed over is converted all the same: its faults count.
void pass_over(const void* held, std::size_t depth) { plain_to_json(object_of(held), depth); }

// Scalars are never opened; the containers open only as their kind allows.
const ValueViewOps kScalarOps = {nullptr, nullptr, to_json_of, pass_over};
const ValueViewOps kListOps = {
    [](const void* held, std::size_t index) {
      return classify(PyList_GET_ITEM(object_of(held), static_cast<Py_ssize_t>(index)));
    },
    nullptr, to_json_of, pass_over};
const ValueViewOps kTupleOps = {
    [](const void* held, std::size_t index) {
      return classify(PyTuple_GET_ITEM(object_of(held), static_cast<Py_ssize_t>(index)));
    },
    nullptr, to_json_of, pass_over};
const ValueViewOps kDictOps = {nullptr, entries_of, to_json_of, pass_over};

[[gnu::always_inline]] inline std::string_view text_of(PyObject* text) {
  if (const std::optional<std::string_view> utf8 = utf8_text(text)) return *utf8;
  PyErr_Clear();  // a lone surrogate: py_to_json reports it
  throw NotPlain{};
}

// The view of one value by the conversion's rows, refusing as plain_to_json does. Inlined where
// views are made, one value after another.
[[gnu::always_inline]] inline ValueView classify(PyObject* value) {
  switch (row_of(value)) {
    case Row::Null:
      return ValueView(value, kScalarOps, ValueKind::Null);
    case Row::Boolean:
      return ValueView::of_boolean(value, kScalarOps, value == Py_True);
    case Row::Integer:
      if (const std::optional<JsonInteger> integer = json_integer(value)) {
        return integer->negative ? ValueView::of_signed(value, kScalarOps, integer->signed_value)
                                 : ValueView::of_unsigned(value, kScalarOps, integer->unsigned_value);
      }
      break;
    case Row::List:
      return ValueView::of_array(value, kListOps, static_cast<std::size_t>(PyList_GET_SIZE(value)));
    case Row::Tuple:
      return ValueView::of_array(value, kTupleOps, static_cast<std::size_t>(PyTuple_GET_SIZE(value)));
    case Row::Dict:
      if (PyDict_CheckExact(value)) return ValueView(value, kDictOps, ValueKind::Object);
      break;
    case Row::String:
      return ValueView::of_string(value, kScalarOps, text_of(value));
    case Row::Float:
      if (const std::optional<double> number = json_number(value)) {
        return ValueView::of_float(value, kScalarOps, *number);
      }
      return ValueView(value, kScalarOps, ValueKind::Null);
    case Row::Bytes:
    case Row::Set:
    case Row::Other:
      break;
  }
  throw NotPlain{};
}

// Exact str keys of one dict never share a text; others may, and only py_to_json merges them.
void entries_of(const void* held, void* context, void (*visit)(void*, std::string_view, const ValueView&)) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object_of(held), &position, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) throw NotPlain{};
    visit(context, text_of(key), classify(value));
  }
}

}  // namespace

ValueView plain_view(PyObject* value) { return classify(value); }

}  // namespace orvane_tavrin::python_ffi
