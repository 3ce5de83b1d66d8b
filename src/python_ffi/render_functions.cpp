#include "python_ffi/render_functions.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "errors/tavrin_error.h"
#include "json/json_text.h"
#include "encoding/utf8.h"
#include "python_ffi/arguments.h"
#include "python_ffi/boxed.h"
#include "python_ffi/internal_fault.h"
#include "python_ffi/py_to_json.h"
#include "python_ffi/py_view.h"
#include "python_ffi/render_docstrings.h"
#include "templating/options.h"
#include "templating/read_error.h"
#include "templating/render.h"

namespace orvane_tavrin::python_ffi {
namespace {

static_assert(kMaxConfigNesting == 400, "the docstrings state the nesting bound");

void raise_value_error(const char* prefix, const std::string& text) {
  const std::string message = prefix + text;
  PyObject* value = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (value == nullptr) return;
  PyErr_SetObject(PyExc_ValueError, value);
  Py_DECREF(value);
}

constexpr const char* kConfigNames[] = {"config"};

// The engines keep every prompt valid UTF-8, so it is decoded strictly: a prompt that is not is a
// broken invariant, reported as an internal fault. Most prompts are ASCII, which is copied as it
// stands rather than decoded.
PyObject* prompt_str(const std::string& prompt) {
  if (utf8::ascii_prefix_length(prompt) == prompt.size()) {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(prompt.size()), 127);
    if (str != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(str), prompt.data(), prompt.size());
    return str;
  }
  PyObject* str = PyUnicode_DecodeUTF8(prompt.data(), static_cast<Py_ssize_t>(prompt.size()), nullptr);
  if (str == nullptr && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
    PyErr_Clear();
    throw std::logic_error("the rendered prompt is not valid UTF-8");
  }
  return str;
}

// The configuration read in place, or nullopt when it cannot be read in place or the reading fails:
// py_to_json then runs the Python code its objects need and finds the configuration's first fault,
// a conversion's before a reading's. Its template texts are views into the configuration, which
// outlives the render.
template <class Options>
std::optional<Options> read_plain(PyObject* config) {
  try {
    return Options::deserialize(plain_view(config));
  } catch (const NotPlain&) {
    return std::nullopt;
  } catch (const templating::ReadError&) {
    return std::nullopt;
  }
}

// Checks the arguments, converts the dict, reads it into `Options` and renders it with `render`.
// The interpreter lock is held throughout.
template <class Options, std::string (*render)(const Options&)>
PyObject* render_config(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, const char* qualified_name) {
  const Signature signature{qualified_name, kConfigNames, 1};
  return guarded([&]() -> PyObject* {
    PyObject* argv[1];
    if (!bind_arguments(signature, args, nargsf, kwnames, argv)) return nullptr;
    if (!PyDict_Check(argv[0])) {
      raise_cannot_convert(argv[0], "dict");
      prefix_argument_error("config");
      return nullptr;
    }
    try {
      // A configuration that storage alone tells is read in place; any other is copied into JSON
      // first, which runs the Python code its objects need before reading starts.
      std::string prompt;
      if (std::optional<Options> options = read_plain<Options>(argv[0])) {
        prompt = render(*options);
      } else {
        const json::Json config = py_to_json(argv[0]);
        prompt = render(Options::deserialize(config));
      }
      return prompt_str(prompt);
    } catch (const ConversionError& error) {
      raise_value_error("Invalid config: ", error.what());
    } catch (const templating::ReadError& error) {
      raise_value_error("Invalid config: ", error.display());
    } catch (const errors::TavrinError& error) {
      raise_value_error("Render error: ", error.display());
    } catch (const PythonExceptionRaised&) {
      // Left raised as it was.
    }
    return nullptr;
  });
}

PyObject* render_vrn3(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return render_config<templating::RenderVrn3Options, templating::render_vrn3>(args, nargsf, kwnames,
                                                                                "render_vrn3()");
}

PyObject* render_vrn4(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return render_config<templating::RenderVrn4Options, templating::render_vrn4>(args, nargsf, kwnames,
                                                                                "render_vrn4()");
}

PyObject* render_vrn5(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return render_config<templating::RenderVrn4Options, templating::render_vrn5>(args, nargsf, kwnames,
                                                                                "render_vrn5()");
}

PyMethodDef render_functions[] = {
    {"render_vrn3", as_method(render_vrn3), METH_FASTCALL | METH_KEYWORDS, kRenderVrn3Doc},
    {"render_vrn4", as_method(render_vrn4), METH_FASTCALL | METH_KEYWORDS, kRenderVrn4Doc},
    {"render_vrn5", as_method(render_vrn5), METH_FASTCALL | METH_KEYWORDS, kRenderVrn5Doc},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool add_render_functions(PyObject* module) { return PyModule_AddFunctions(module, render_functions) == 0; }

}  // namespace orvane_tavrin::python_ffi
