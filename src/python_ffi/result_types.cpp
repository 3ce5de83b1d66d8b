/*
 * Exposes the filter's result records to Python as read-only classes, each instance holding its
 * own copy of one record inside a Boxed wrapper. Each class is built by make_result_class from a
 * table of getters, and is created on first use through a LazyClass holder. class_of maps a record
 * type to its holder, so a list-valued field can box each element in the matching class. Every
 * getter takes shared access to the box before reading, then builds a Python value from the field
 * at each read. wrap_result moves a finished FilterAggregatedResult into a new object.
 */
#include "python_ffi/result_types.h"

#include <optional>
#include <string>
#include <vector>

#include "python_ffi/boxed.h"
#include "python_ffi/internal_fault.h"
#include "python_ffi/py_ref.h"

namespace orvane_tavrin::python_ffi {
namespace {

using parsing::AccumulatedToolCall;
using parsing::FilterAggregatedResult;
using parsing::FilterCitation;
using parsing::FilterToolParameter;
using parsing::SearchQueryDelta;
using parsing::Source;

// The class of each record type that a list attribute holds.
template <class Record>
PyTypeObject* class_of();
// These specializations are only declared here and are defined after the holders at the end of the
// namespace, so that the list conversion below can name them before any class exists.
template <>
PyTypeObject* class_of<AccumulatedToolCall>();
template <>
PyTypeObject* class_of<FilterToolParameter>();
template <>
PyTypeObject* class_of<FilterCitation>();
template <>
PyTypeObject* class_of<Source>();
template <>
PyTypeObject* class_of<SearchQueryDelta>();

// Each attribute read builds a new Python value from the record's field.

PyObject* to_python(const std::string& text) {
  // The filter hands out valid UTF-8; replacing keeps a read from failing should it not.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// An absent string reads as None; Py_RETURN_NONE returns a new reference to it.
PyObject* to_python(const std::optional<std::string>& text) {
  if (!text) Py_RETURN_NONE;
  return to_python(*text);
}

// Indices and counts become Python ints; on failure the result is nullptr with a memory error set.
PyObject* to_python(std::size_t number) { return PyLong_FromSize_t(number); }

PyObject* to_python(bool flag) { return PyBool_FromLong(flag); }

// PyList_New starts with empty slots, so returning early at a failed item lets PyRef drop a
// half-filled list.
PyObject* to_python(const std::vector<std::size_t>& numbers) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(numbers.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    PyObject* item = PyLong_FromSize_t(numbers[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
  }
  return list.release();
}

// A list of new objects, each owning a copy of its record.
template <class Record>
PyObject* to_python(const std::vector<Record>& records) {
  // Creating the class can fail on first use; the Python error is then already set and no list is
  // built.
  PyTypeObject* type = class_of<Record>();
  if (type == nullptr) return nullptr;
  PyRef list(PyList_New(static_cast<Py_ssize_t>(records.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The element is copied, so each boxed item owns its record apart from the object whose field
    // was read. For example, reading tool_calls twice gives two lists of distinct objects.
    PyObject* item = box(type, Record(records[i]));
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
  }
  return list.release();
}

// Field is a pointer to a member of Record, so each attribute gets its own getter instantiated
// from this one template.
template <class Record, auto Field>
PyObject* get_field(PyObject* self, void*) {
  Boxed<Record>* object = unbox<Record>(self);
  // If shared access to the box cannot be had, the getter returns nullptr without touching the
  // field. The access object lives to the end of the function, so it is held for the whole
  // conversion.
  SharedAccess access(object->access);
  if (!access) return nullptr;
  return guarded([&] { return to_python(object->value.*Field); });
}

// Instances get only a destructor, a docstring and getters. Each getter's setter is nullptr, so
// every attribute is read-only.
template <class Record>
PyTypeObject* make_result_class(const char* qualified_name, const char* doc, PyGetSetDef* attributes) {
  // The {0, nullptr} entry ends the slot list, as PyType_Spec requires.
  PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_boxed<Record>)},
      {Py_tp_doc, const_cast<char*>(doc)},
      {Py_tp_getset, attributes},
      {0, nullptr},
  };
  // The instance size is that of Boxed<Record>, so the record is stored inside the Python object.
  return make_class(qualified_name, static_cast<int>(sizeof(Boxed<Record>)), slots, false);
}

// --- FilterAggregatedResult

PyGetSetDef aggregated_attributes[] = {
    {"content", get_field<FilterAggregatedResult, &FilterAggregatedResult::content>, nullptr,
     "Non-reasoning text content, if any.", nullptr},
    {"reasoning", get_field<FilterAggregatedResult, &FilterAggregatedResult::reasoning>, nullptr,
     "Reasoning/thinking text content, if any.", nullptr},
    {"tool_calls", get_field<FilterAggregatedResult, &FilterAggregatedResult::tool_calls>, nullptr,
     "Tool call deltas (streaming) or accumulated tool calls (unary).", nullptr},
    {"citations", get_field<FilterAggregatedResult, &FilterAggregatedResult::citations>, nullptr,
     "Citations extracted from the text.", nullptr},
    {"search_queries", get_field<FilterAggregatedResult, &FilterAggregatedResult::search_queries>, nullptr,
     "Search query deltas extracted from the stream.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// In a spec name such as "builtins.FilterAggregatedResult", the part before the last dot becomes
// the class's __module__ and the rest becomes its __name__.
PyTypeObject* make_aggregated_class() {
  return make_result_class<FilterAggregatedResult>(
      "builtins.FilterAggregatedResult",
      "Aggregated result from filter processing, separating content, reasoning,\n"
      "tool calls, citations, and search queries.",
      aggregated_attributes);
}

// --- AccumulatedToolCall

PyGetSetDef tool_call_attributes[] = {
    {"index", get_field<AccumulatedToolCall, &AccumulatedToolCall::index>, nullptr,
     "Index of this tool call in the sequence.", nullptr},
    {"id", get_field<AccumulatedToolCall, &AccumulatedToolCall::id>, nullptr, "Tool call ID.", nullptr},
    {"name", get_field<AccumulatedToolCall, &AccumulatedToolCall::name>, nullptr, "Tool name.", nullptr},
    {"arguments", get_field<AccumulatedToolCall, &AccumulatedToolCall::arguments>, nullptr,
     "JSON-encoded arguments string.", nullptr},
    {"processed_params", get_field<AccumulatedToolCall, &AccumulatedToolCall::processed_params>, nullptr,
     "Structured parameters (if `stream_processed_params` is enabled).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_tool_call_class() {
  return make_result_class<AccumulatedToolCall>("builtins.AccumulatedToolCall",
                                                "A tool call accumulated from one or more deltas.",
                                                tool_call_attributes);
}

// --- FilterToolParameter

PyGetSetDef parameter_attributes[] = {
    {"name", get_field<FilterToolParameter, &FilterToolParameter::name>, nullptr, "Parameter name", nullptr},
    {"value_delta", get_field<FilterToolParameter, &FilterToolParameter::value_delta>, nullptr,
     "Incremental parameter value (may be partial JSON)", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_parameter_class() {
  return make_result_class<FilterToolParameter>(
      "builtins.FilterToolParameter",
      "A parsed tool parameter update.\n"
      "\n"
      "When `stream_processed_params` is enabled, parameters are parsed into\n"
      "name-value pairs. The value is streamed incrementally as `value_delta`.\n"
      "\n"
      "# Examples\n"
      "\n"
      "```cpp\n"
      "orvane_tavrin::parsing::FilterToolParameter param{\"query\", \"\\\"weather in\"};\n"
      "assert(param.name == \"query\");\n"
      "```",
      parameter_attributes);
}

// --- FilterCitation

PyGetSetDef citation_attributes[] = {
    {"start_index", get_field<FilterCitation, &FilterCitation::start_index>, nullptr,
     "Character index where the citation starts in the overall text output.\n"
     "Example: in \"Hello world\", citing \"world\" gives `start_index` 6.",
     nullptr},
    {"end_index", get_field<FilterCitation, &FilterCitation::end_index>, nullptr,
     "Character index where the citation ends (exclusive) in the overall text output.\n"
     "Example: in \"Hello world\", citing \"world\" gives `end_index` 11.",
     nullptr},
    {"text", get_field<FilterCitation, &FilterCitation::text>, nullptr, "The actual cited text content", nullptr},
    {"sources", get_field<FilterCitation, &FilterCitation::sources>, nullptr,
     "Source documents/results that ground this citation", nullptr},
    {"is_thinking", get_field<FilterCitation, &FilterCitation::is_thinking>, nullptr,
     "True if this citation appears in a thinking/reasoning block", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_citation_class() {
  return make_result_class<FilterCitation>(
      "builtins.FilterCitation",
      "A citation parsed from the model output with source attribution.\n"
      "\n"
      "Citations indicate which parts of the generated text are grounded in specific\n"
      "source documents or tool results. The citation includes character indices that\n"
      "map to the position in the overall text output.\n"
      "\n"
      "# Format Support\n"
      "\n"
      "- **Legacy format**: `<zq: 1,2>text</zq: 1,2>` (single tool call, multiple results)\n"
      "- **VRN3+ format**: `<zq>text</zq: 0:[1,2],1:[0]>` (multiple tool calls with result indices)\n"
      "\n"
      "# Examples\n"
      "\n"
      "```cpp\n"
      "// \"world\" cited in \"Hello world\", grounded in results 0 and 1 of tool call 0.\n"
      "orvane_tavrin::parsing::FilterCitation citation{6, 11, \"world\", {{0, {0, 1}}}, false};\n"
      "assert(citation.text == \"world\");\n"
      "```",
      citation_attributes);
}

// --- Source

PyGetSetDef source_attributes[] = {
    {"tool_call_index", get_field<Source, &Source::tool_call_index>, nullptr,
     "Index of the tool call that produced these results", nullptr},
    {"tool_result_indices", get_field<Source, &Source::tool_result_indices>, nullptr,
     "Indices of specific results from this tool call", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_source_class() {
  return make_result_class<Source>(
      "builtins.Source",
      "Source attribution for a citation.\n"
      "\n"
      "This structure identifies which tool call and which specific results from that\n"
      "tool call are being cited. A single citation may reference multiple sources.\n"
      "\n"
      "# Examples\n"
      "\n"
      "```cpp\n"
      "orvane_tavrin::parsing::Source source{0, {0, 1, 2}};\n"
      "// The citation references results 0, 1 and 2 of tool call 0.\n"
      "```",
      source_attributes);
}

// --- SearchQueryDelta

PyGetSetDef search_query_attributes[] = {
    {"index", get_field<SearchQueryDelta, &SearchQueryDelta::index>, nullptr, "Index of this search query.", nullptr},
    {"text", get_field<SearchQueryDelta, &SearchQueryDelta::text>, nullptr, "Search query text.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_search_query_class() {
  return make_result_class<SearchQueryDelta>(
      "builtins.SearchQueryDelta", "A search query delta extracted from the stream.", search_query_attributes);
}

// Each holder calls its maker only when get() is first called. The attribute tables the makers use
// have static storage, so they exist by then.
LazyClass aggregated_holder{make_aggregated_class};
LazyClass tool_call_holder{make_tool_call_class};
LazyClass parameter_holder{make_parameter_class};
LazyClass citation_holder{make_citation_class};
LazyClass source_holder{make_source_class};
LazyClass search_query_holder{make_search_query_class};

// Each specialization returns the borrowed class pointer, or nullptr with the error set if
// creation failed.
template <>
PyTypeObject* class_of<AccumulatedToolCall>() {
  return tool_call_holder.get();
}
template <>
PyTypeObject* class_of<FilterToolParameter>() {
  return parameter_holder.get();
}
template <>
PyTypeObject* class_of<FilterCitation>() {
  return citation_holder.get();
}
template <>
PyTypeObject* class_of<Source>() {
  return source_holder.get();
}
template <>
PyTypeObject* class_of<SearchQueryDelta>() {
  return search_query_holder.get();
}

}  // namespace

// Only these three classes are handed out directly. The parameter, citation and source classes are
// reached only through list attributes.
PyTypeObject* aggregated_result_class() { return aggregated_holder.get(); }
PyTypeObject* tool_call_class() { return tool_call_holder.get(); }
PyTypeObject* search_query_class() { return search_query_holder.get(); }

// The result is moved into the new object, so the caller's record is left moved-from.
PyObject* wrap_result(parsing::FilterAggregatedResult&& result) {
  return box(aggregated_result_class(), std::move(result));
}

}  // namespace orvane_tavrin::python_ffi
