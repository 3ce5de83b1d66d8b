/*
 * Exposes the streaming parser as the Python class PyFilter, whose objects each own one FilterImpl
 * and the name of how they were built. Objects come from the constructor, which copies a
 * PyFilterOptions argument, or from the static vrn3, vrn4 and vrn5 factories, which start from a
 * preset; both paths end in new_filter_object. Each processing method binds its arguments, checks
 * the receiver and holds exclusive access to the object's flag while it runs, so calls on one
 * filter cannot overlap. Every entry point but __repr__ runs inside guarded, and the class is
 * built on the first call of filter_class.
 */
#include "python_ffi/filter_type.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsing/filter.h"
#include "python_ffi/arguments.h"
#include "python_ffi/boxed.h"
#include "python_ffi/internal_fault.h"
#include "python_ffi/options_type.h"
#include "python_ffi/py_ref.h"
#include "python_ffi/result_types.h"

namespace orvane_tavrin::python_ffi {
namespace {

using parsing::FilterImpl;
using parsing::FilterOptions;

struct FilterState {
  // mode is stored, not copied, so it must outlive the object; every caller passes a string
  // literal.
  explicit FilterState(const char* built_as) : mode(built_as) {}
  FilterImpl filter;
  const char* mode;  // how it was built, for __repr__: "custom", "vrn3", "vrn4" or "vrn5"
};
using Filter = Boxed<FilterState>;

// Named in receiver errors such as "'int' object cannot be converted to 'PyFilter'".
constexpr const char* kClassName = "PyFilter";

// The filter is built where it lives, so no reader state is ever moved.
PyObject* new_filter_object(PyTypeObject* type, const FilterOptions& options, const char* mode) {
  // box_in_place builds FilterState(mode) with a default filter inside the new object; PyRef owns
  // it, so if apply_options throws, the object is released before the caller's guarded turns the
  // exception into a Python error.
  PyRef object(box_in_place<FilterState>(type, mode));
  if (!object) return nullptr;
  unbox<FilterState>(object.get())->value.filter.apply_options(options);
  return object.release();
}

// The tp_new slot takes exactly one argument, options, by position or keyword; the filter keeps
// its own copy of the options' value.
PyObject* filter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* names[] = {"options"};
  static constexpr Signature signature{"PyFilter.__new__()", names, 1};
  return guarded([&]() -> PyObject* {
    PyObject* argv[1];
    // argv[0] is never null after a successful bind, since the only parameter is required.
    if (!bind_arguments(signature, args, kwargs, argv)) return nullptr;
    PyTypeObject* options_type = options_class();
    if (options_type == nullptr) return nullptr;
    // Any other type fails as TypeError "argument 'options': 'dict' object cannot be converted to
    // 'PyFilterOptions'", rewritten by prefix_argument_error.
    if (!PyObject_TypeCheck(argv[0], options_type)) {
      raise_cannot_convert(argv[0], "PyFilterOptions");
      prefix_argument_error("options");
      return nullptr;
    }
    FilterOptions options;
    // Fails with the error set when shared access cannot be taken; copy_options does not check the
    // type itself, so the check above must come first.
    if (!copy_options(argv[0], options)) return nullptr;
    return new_filter_object(type, options, "custom");
  });
}

// The static factories: a preset, then the chunk size when one is given.
template <FilterOptions& (FilterOptions::*Preset)()>
PyObject* factory(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, const Signature& signature,
                  const char* mode) {
  return guarded([&]() -> PyObject* {
    PyObject* argv[1];
    if (!bind_arguments(signature, args, nargsf, kwnames, argv)) return nullptr;
    std::optional<std::size_t> chunk_size;
    // None and an absent argument both leave chunk_size empty; a value outside 0 to the largest
    // size_t fails with the error set.
    if (!convert_optional_unsigned("chunk_size", argv[0], chunk_size)) return nullptr;
    // The preset runs on fresh default options before the chunk size, so vrn4(chunk_size=8) gives
    // the vrn4 preset with chunk size 8, while vrn4() keeps the preset's own.
    FilterOptions options;
    (options.*Preset)();
    if (chunk_size) options.with_chunk_size(*chunk_size);
    // Static methods receive no class, so the factories always build exact PyFilter objects.
    PyTypeObject* type = filter_class();
    if (type == nullptr) return nullptr;
    return new_filter_object(type, options, mode);
  });
}

// Shared by the three factory signatures, all of which leave chunk_size optional.
constexpr const char* kChunkSizeNames[] = {"chunk_size"};

// The first parameter is unused: METH_STATIC methods are called without a receiver.
PyObject* vrn3_factory(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr Signature signature{"PyFilter.vrn3()", kChunkSizeNames, 0};
  return factory<&FilterOptions::vrn3>(args, nargsf, kwnames, signature, "vrn3");
}

PyObject* vrn4_factory(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr Signature signature{"PyFilter.vrn4()", kChunkSizeNames, 0};
  return factory<&FilterOptions::vrn4>(args, nargsf, kwnames, signature, "vrn4");
}

PyObject* vrn5_factory(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr Signature signature{"PyFilter.vrn5()", kChunkSizeNames, 0};
  return factory<&FilterOptions::vrn5>(args, nargsf, kwnames, signature, "vrn5");
}

// nullptr with the error set both when self is not a PyFilter and when the class cannot be
// created.
Filter* filter_receiver(PyObject* self) { return receiver<FilterState>(self, filter_class(), kClassName); }

// The steps every processing method shares: bind the arguments, check the receiver and hold
// exclusive access to it, then `run(filter, argv)` converts the arguments and runs the filter.
template <std::size_t N, class Run>
PyObject* process(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                  const Signature& signature, Run&& run) {
  return guarded([&]() -> PyObject* {
    // N must match the number of names in signature, since bind_arguments fills one slot per
    // parameter.
    PyObject* argv[N];
    // Binding comes before the receiver check, so an argument error is reported first.
    if (!bind_arguments(signature, args, nargsf, kwnames, argv)) return nullptr;
    Filter* me = filter_receiver(self);
    if (me == nullptr) return nullptr;
    // Held until run returns, covering argument conversion as well; while another call on this
    // filter holds it, taking it fails with the error set.
    ExclusiveAccess access(me->access);
    if (!access) return nullptr;
    return run(me->value.filter, argv);
  });
}

PyObject* write_decoded(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr const char* names[] = {"decoded_token"};
  static constexpr Signature signature{"PyFilter.write_decoded()", names, 1};
  return process<1>(self, args, nargsf, kwnames, signature, [](FilterImpl& filter, PyObject** argv) -> PyObject* {
    std::string_view text;
    // The view points into the argument's own UTF-8 data, which stays alive for the whole call.
    if (!convert_argument("decoded_token", argv[0], to_text, text)) return nullptr;
    // aggregate folds what write_text returns into the one aggregated result handed to Python.
    return wrap_result(parsing::aggregate(filter.write_text(text)));
  });
}

// METH_NOARGS, so nothing to bind; otherwise the same receiver and exclusive-access steps as
// process.
PyObject* flush_partials(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    Filter* me = filter_receiver(self);
    if (me == nullptr) return nullptr;
    ExclusiveAccess access(me->access);
    if (!access) return nullptr;
    return wrap_result(me->value.filter.flush_partials());
  });
}

constexpr const char* kTokenStringsNames[] = {"token_strings"};

PyObject* process_full(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr Signature signature{"PyFilter.process_full()", kTokenStringsNames, 1};
  return process<1>(self, args, nargsf, kwnames, signature, [](FilterImpl& filter, PyObject** argv) -> PyObject* {
    std::vector<std::string> tokens;
    // Each element is copied into a std::string before the filter runs.
    if (!convert_argument("token_strings", argv[0], to_text_list, tokens)) return nullptr;
    return wrap_result(filter.process_full(tokens));
  });
}

PyObject* process_full_text(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr const char* names[] = {"text"};
  static constexpr Signature signature{"PyFilter.process_full_text()", names, 1};
  return process<1>(self, args, nargsf, kwnames, signature, [](FilterImpl& filter, PyObject** argv) -> PyObject* {
    std::string_view text;
    if (!convert_argument("text", argv[0], to_text, text)) return nullptr;
    return wrap_result(filter.process_full_text(text));
  });
}

PyObject* classify_content_chunks(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  static constexpr Signature signature{"PyFilter.classify_content_chunks()", kTokenStringsNames, 1};
  return process<1>(self, args, nargsf, kwnames, signature, [](FilterImpl& filter, PyObject** argv) -> PyObject* {
    std::vector<std::string> tokens;
    if (!convert_argument("token_strings", argv[0], to_text_list, tokens)) return nullptr;
    const std::vector<bool> flags = filter.classify_content_chunks(tokens);
    // The new list's slots start empty; the loop fills every one before the list is returned.
    PyRef list(PyList_New(static_cast<Py_ssize_t>(flags.size())));
    if (!list) return nullptr;
    // PyBool_FromLong returns a new reference to True or False and does not fail, so no slot stays
    // empty.
    for (std::size_t i = 0; i < flags.size(); ++i) {
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), PyBool_FromLong(flags[i]));  // steals
    }
    return list.release();
  });
}

PyObject* filter_repr(PyObject* self) {
  Filter* me = filter_receiver(self);
  if (me == nullptr) return nullptr;
  SharedAccess access(me->access);
  if (!access) return nullptr;
  // A filter from PyFilter.vrn3() prints as PyFilter("vrn3"), one from the constructor as
  // PyFilter("custom").
  return PyUnicode_FromFormat("PyFilter(\"%s\")", me->value.mode);
}

// Arguments arrive as a C array plus a tuple of keyword names, which bind_arguments resolves
// against the signature.
constexpr int kFastArgs = METH_FASTCALL | METH_KEYWORDS;

// Each docstring opens with a text signature ended by "--" and a blank line, which the interpreter
// exposes as __text_signature__; $self marks the receiver.
PyMethodDef filter_methods[] = {
    {"vrn3", as_method(&vrn3_factory), kFastArgs | METH_STATIC,
     "vrn3(chunk_size=None)\n--\n\n"
     "Create a filter for Vorn 3 format.\n"
     "\n"
     "# Arguments\n"
     "\n"
     "* `chunk_size` - Number of writes between hand-overs of pending text to the parser (default: 1)."},
    {"vrn4", as_method(&vrn4_factory), kFastArgs | METH_STATIC,
     "vrn4(chunk_size=None)\n--\n\n"
     "Create a filter for Vorn 4 format.\n"
     "\n"
     "# Arguments\n"
     "\n"
     "* `chunk_size` - Number of writes between hand-overs of pending text to the parser (default: 1)."},
    {"vrn5", as_method(&vrn5_factory), kFastArgs | METH_STATIC,
     "vrn5(chunk_size=None)\n--\n\n"
     "Create a filter for Vorn 5 format (quix-tagged tool calls).\n"
     "\n"
     "# Arguments\n"
     "\n"
     "* `chunk_size` - Number of writes between hand-overs of pending text to the parser (default: 1)."},
    {"write_decoded", as_method(&write_decoded), kFastArgs,
     "write_decoded($self, decoded_token)\n--\n\nProcess a decoded token and return an aggregated result."},
    {"flush_partials", as_method(&flush_partials), METH_NOARGS,
     "flush_partials($self)\n--\n\nFlush any buffered partial outputs."},
    {"process_full", as_method(&process_full), kFastArgs,
     "process_full($self, token_strings)\n--\n\n"
     "Process a complete output token-by-token and return a single result\n"
     "with fully accumulated tool calls."},
    {"process_full_text", as_method(&process_full_text), kFastArgs,
     "process_full_text($self, text)\n--\n\n"
     "Process a complete model output string in one call.\n"
     "The library splits the text at special-token boundaries itself."},
    {"classify_content_chunks", as_method(&classify_content_chunks), kFastArgs,
     "classify_content_chunks($self, token_strings)\n--\n\nClassify decoded chunks by whether they emit content."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* kClassDoc =
    "PyFilter(options)\n--\n\n"
    "Streaming filter for parsing Orvane model outputs.\n"
    "\n"
    "Create filters using `PyFilterOptions` or factory methods.\n"
    "\n"
    "# Example with options\n"
    "\n"
    "```python\n"
    "options = PyFilterOptions().vrn3().with_chunk_size(10)\n"
    "filter = PyFilter(options)\n"
    "```\n"
    "\n"
    "# Example with factory methods\n"
    "\n"
    "```python\n"
    "filter = PyFilter.vrn3()\n"
    "for token in tokens:\n"
    "    result = filter.write_decoded(token)\n"
    "    if result.content is not None:\n"
    "        print(result.content)\n"
    "final = filter.flush_partials()\n"
    "```\n"
    "\n"
    "# Threads\n"
    "\n"
    "A filter belongs to one thread at a time: calls on one filter must not overlap (an\n"
    "overlapping call raises RuntimeError). Options and results may be shared between threads\n"
    "once built. Every call holds the interpreter lock for its whole length, so no other Python\n"
    "thread runs while a filter works.";

// PyType_FromSpec keeps a pointer to the method table, so filter_methods is a static array while
// slots may live on the stack.
PyTypeObject* make_filter_class() {
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(&filter_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_boxed<FilterState>)},
      {Py_tp_repr, reinterpret_cast<void*>(&filter_repr)},
      {Py_tp_methods, filter_methods},
      {Py_tp_doc, const_cast<char*>(kClassDoc)},
      {0, nullptr},
  };
  // The size covers the header, the access flag and FilterState; constructible, so calling
  // PyFilter(...) reaches filter_new.
  return make_class("builtins.PyFilter", static_cast<int>(sizeof(Filter)), slots, true);
}

// A failed build leaves the holder empty, so the next filter_class call tries again.
LazyClass filter_holder{make_filter_class};

}  // namespace

PyTypeObject* filter_class() { return filter_holder.get(); }

}  // namespace orvane_tavrin::python_ffi
