/*
 * Exposes FilterOptions as the Python class PyFilterOptions, an immutable builder: each builder
 * method reads its receiver under shared access, copies the options, changes the copy and returns
 * it in a new object, leaving the receiver untouched. Methods without arguments come from
 * plain_builder, those with one argument from one_argument_builder, and both end in derive.
 * copy_options hands an object's value to the PyFilter constructor under the same shared access.
 * The class is created on the first call of options_class.
 */
#include "python_ffi/options_type.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python_ffi/arguments.h"
#include "python_ffi/boxed.h"
#include "python_ffi/internal_fault.h"

namespace orvane_tavrin::python_ffi {
namespace {

using parsing::FilterOptions;
using Options = Boxed<FilterOptions>;

// Named in receiver errors such as "'str' object cannot be converted to 'PyFilterOptions'".
constexpr const char* kClassName = "PyFilterOptions";

Options* options_receiver(PyObject* self) { return receiver<FilterOptions>(self, options_class(), kClassName); }

// The last steps of every builder: copy the receiver's options, change the copy, wrap it.
template <class Change>
PyObject* derive(const Options& receiver, Change&& change) {
  // The receiver's value is only read here; the copy may throw bad_alloc, which the enclosing
  // guarded turns into MemoryError.
  FilterOptions copy = receiver.value;
  change(copy);
  // The result is always an exact PyFilterOptions; when the class cannot be created, box returns
  // nullptr with that error set.
  return box(options_class(), std::move(copy));
}

// Operation is a chaining member of FilterOptions; its returned reference is ignored because the
// copy changes in place. As METH_NOARGS methods these get an unused second argument.
template <FilterOptions& (FilterOptions::*Operation)()>
PyObject* plain_builder(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    Options* me = options_receiver(self);
    if (me == nullptr) return nullptr;
    SharedAccess access(me->access);
    if (!access) return nullptr;
    return derive(*me, [](FilterOptions& copy) { (copy.*Operation)(); });
  });
}

// A builder of one converted argument: binds it, checks the receiver, and derives a new set.
template <class Value, class Apply>
PyObject* one_argument_builder(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                               const Signature& signature, bool (*convert)(PyObject*, Value&), Apply apply) {
  return guarded([&]() -> PyObject* {
    PyObject* argv[1];
    // Order: bind, check the receiver, take shared access, then convert, so a binding error is
    // reported before a wrong receiver.
    if (!bind_arguments(signature, args, nargsf, kwnames, argv)) return nullptr;
    Options* me = options_receiver(self);
    if (me == nullptr) return nullptr;
    SharedAccess access(me->access);
    if (!access) return nullptr;
    // Value-initialised so a size_t or string_view starts defined before convert writes it.
    Value value{};
    // signature.names[0] names the argument in the error, as in "argument 'size': ..." for
    // with_chunk_size.
    if (!convert_argument(signature.names[0], argv[0], convert, value)) return nullptr;
    // value is moved into apply, which takes it by value, so a list of stops is handed over rather
    // than copied again.
    return derive(*me, [&](FilterOptions& copy) { apply(copy, std::move(value)); });
  });
}

PyObject* with_chunk_size(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr const char* names[] = {"size"};
  static constexpr Signature signature{"PyFilterOptions.with_chunk_size()", names, 1};
  // to_unsigned accepts 0 up to the largest size_t; any other value fails before the receiver's
  // options are copied.
  return one_argument_builder<std::size_t>(self, args, nargsf, kwnames, signature, to_unsigned,
                                           [](FilterOptions& o, std::size_t size) { o.with_chunk_size(size); });
}

constexpr const char* kStopsNames[] = {"stops"};

PyObject* with_inclusive_stops(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr Signature signature{"PyFilterOptions.with_inclusive_stops()", kStopsNames, 1};
  return one_argument_builder<std::vector<std::string>>(
      self, args, nargsf, kwnames, signature, to_text_list,
      [](FilterOptions& o, std::vector<std::string> stops) { o.with_inclusive_stops(std::move(stops)); });
}

PyObject* with_exclusive_stops(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr Signature signature{"PyFilterOptions.with_exclusive_stops()", kStopsNames, 1};
  return one_argument_builder<std::vector<std::string>>(
      self, args, nargsf, kwnames, signature, to_text_list,
      [](FilterOptions& o, std::vector<std::string> stops) { o.with_exclusive_stops(std::move(stops)); });
}

PyObject* remove_token(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr const char* names[] = {"token"};
  static constexpr Signature signature{"PyFilterOptions.remove_token()", names, 1};
  // to_text only views the argument's text, so it is copied into a std::string before being passed
  // to remove_token.
  return one_argument_builder<std::string_view>(
      self, args, nargsf, kwnames, signature, to_text,
      [](FilterOptions& o, std::string_view token) { o.remove_token(std::string(token)); });
}

PyObject* options_repr(PyObject* self) {
  Options* me = options_receiver(self);
  if (me == nullptr) return nullptr;
  SharedAccess access(me->access);
  if (!access) return nullptr;
  // Always this fixed text, whatever the options hold; it still fails with the error set for a
  // wrong receiver or refused access.
  return PyUnicode_FromString("PyFilterOptions(...)");
}

// The empty parameter list makes bind_arguments refuse every argument, so no slot array is needed
// and out is nullptr; the object starts with default options.
PyObject* options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Signature signature{"PyFilterOptions.__new__()", {}, 0};
  return guarded([&]() -> PyObject* {
    if (!bind_arguments(signature, args, kwargs, nullptr)) return nullptr;
    return box(type, FilterOptions{});
  });
}

constexpr int kNoArgs = METH_NOARGS;
constexpr int kFastArgs = METH_FASTCALL | METH_KEYWORDS;

// Python names map to FilterOptions members as they stand, such as rag to handle_rag; every entry
// returns a new object and leaves self as it was.
PyMethodDef options_methods[] = {
    {"vrn3", as_method(&plain_builder<&FilterOptions::vrn3>), kNoArgs,
     "vrn3($self)\n--\n\nConfigure for Vorn 3 format."},
    {"vrn4", as_method(&plain_builder<&FilterOptions::vrn4>), kNoArgs,
     "vrn4($self)\n--\n\nConfigure for Vorn 4 format."},
    {"vrn5", as_method(&plain_builder<&FilterOptions::vrn5>), kNoArgs,
     "vrn5($self)\n--\n\nConfigure for Vorn 5 format (quix-tagged tool calls)."},
    {"rag", as_method(&plain_builder<&FilterOptions::handle_rag>), kNoArgs,
     "rag($self)\n--\n\nConfigure for RAG format."},
    {"multi_hop", as_method(&plain_builder<&FilterOptions::handle_multi_hop>), kNoArgs,
     "multi_hop($self)\n--\n\nConfigure for multi-hop reasoning format."},
    {"search_query", as_method(&plain_builder<&FilterOptions::handle_search_query>), kNoArgs,
     "search_query($self)\n--\n\nConfigure for search query extraction."},
    {"with_chunk_size", as_method(&with_chunk_size), kFastArgs,
     "with_chunk_size($self, size)\n--\n\nSet the chunk size for output batching."},
    {"with_left_trimmed", as_method(&plain_builder<&FilterOptions::with_left_trimmed>), kNoArgs,
     "with_left_trimmed($self)\n--\n\nEnable left trimming of whitespace."},
    {"with_right_trimmed", as_method(&plain_builder<&FilterOptions::with_right_trimmed>), kNoArgs,
     "with_right_trimmed($self)\n--\n\nEnable right trimming of whitespace."},
    {"with_inclusive_stops", as_method(&with_inclusive_stops), kFastArgs,
     "with_inclusive_stops($self, stops)\n--\n\n"
     "Replace the inclusive stop sequences (kept in the output) with `stops`."},
    {"with_exclusive_stops", as_method(&with_exclusive_stops), kFastArgs,
     "with_exclusive_stops($self, stops)\n--\n\n"
     "Replace the exclusive stop sequences (cut from the output) with `stops`."},
    {"stream_tool_actions", as_method(&plain_builder<&FilterOptions::with_stream_tool_actions>), kNoArgs,
     "stream_tool_actions($self)\n--\n\nEnable streaming of tool actions."},
    {"stream_processed_params", as_method(&plain_builder<&FilterOptions::with_stream_processed_params>), kNoArgs,
     "stream_processed_params($self)\n--\n\nEnable streaming of processed tool parameters."},
    {"stream_non_grounded_answer", as_method(&plain_builder<&FilterOptions::with_stream_non_grounded_answer>),
     kNoArgs, "stream_non_grounded_answer($self)\n--\n\nEnable streaming of non-grounded answers."},
    {"no_tools", as_method(&plain_builder<&FilterOptions::no_tools>), kNoArgs,
     "no_tools($self)\n--\n\nDisable tool call parsing by removing the action tokens."},
    {"quix_no_xml_text_decode", as_method(&plain_builder<&FilterOptions::quix_no_xml_text_decode>), kNoArgs,
     "quix_no_xml_text_decode($self)\n--\n\nDisable XML entity decoding for quix parameter bodies."},
    {"quix_nested_xml", as_method(&plain_builder<&FilterOptions::quix_nested_xml>), kNoArgs,
     "quix_nested_xml($self)\n--\n\nParse quix tool parameters as nested `<quix:value>` nodes."},
    {"start_in_answer", as_method(&plain_builder<&FilterOptions::start_in_answer>), kNoArgs,
     "start_in_answer($self)\n--\n\n"
     "Start parsing in grounded-answer (content) mode instead of the preset default."},
    {"remove_token", as_method(&remove_token), kFastArgs,
     "remove_token($self, token)\n--\n\nRemove a special token from the token map."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* kClassDoc =
    "PyFilterOptions()\n--\n\n"
    "Configuration builder for creating filters.\n"
    "\n"
    "Use the builder pattern to configure filter behavior.\n"
    "\n"
    "# Example\n"
    "\n"
    "```python\n"
    "options = PyFilterOptions().vrn3().with_chunk_size(10)\n"
    "filter = PyFilter(options)\n"
    "```\n"
    "\n"
    "# Threads\n"
    "\n"
    "Options never change once built (every builder method returns new options), so any thread\n"
    "may use them. Every call holds the interpreter lock for its whole length.";

PyTypeObject* make_options_class() {
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(&options_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_boxed<FilterOptions>)},
      {Py_tp_repr, reinterpret_cast<void*>(&options_repr)},
      {Py_tp_methods, options_methods},
      {Py_tp_doc, const_cast<char*>(kClassDoc)},
      {0, nullptr},
  };
  // The size covers the header, the access flag and FilterOptions; constructible, so calling
  // PyFilterOptions() reaches options_new.
  return make_class("builtins.PyFilterOptions", static_cast<int>(sizeof(Options)), slots, true);
}

// A failed creation leaves the holder empty, so the next options_class call tries again.
LazyClass options_holder{make_options_class};

}  // namespace

PyTypeObject* options_class() { return options_holder.get(); }

// Precondition: obj is a PyFilterOptions, since unbox does not check; filter_new checks first.
// Returns false with the error set only when shared access cannot be taken; the assignment may
// throw bad_alloc, so callers run it inside guarded.
bool copy_options(PyObject* obj, parsing::FilterOptions& out) {
  Options* options = unbox<FilterOptions>(obj);
  SharedAccess access(options->access);
  if (!access) return false;
  out = options->value;
  return true;
}

}  // namespace orvane_tavrin::python_ffi
