"""The module object and the properties every class of the module shares."""

import ctypes
import inspect
import subprocess
import sys
import textwrap

import pytest

import orvane_tavrin
from orvane_tavrin import (
    AccumulatedToolCall,
    FilterAggregatedResult,
    PyFilter,
    PyFilterOptions,
    SearchQueryDelta,
)

REGISTERED = ["PyFilterOptions", "PyFilter", "AccumulatedToolCall", "FilterAggregatedResult", "SearchQueryDelta"]


def test_module_docstring_is_empty_string():
    assert orvane_tavrin.__doc__ == ""


def test_module_attributes_in_order_and_nothing_else():
    public = [name for name in vars(orvane_tavrin) if not name.startswith("__")]
    assert public == REGISTERED
    for name in ("FilterCitation", "FilterToolParameter", "Source", "InternalFault", "__version__"):
        assert not hasattr(orvane_tavrin, name)


def test_rerunning_the_entry_point_returns_the_first_module():
    library = ctypes.PyDLL(orvane_tavrin.__file__)
    entry = library.PyInit_orvane_tavrin
    entry.restype = ctypes.py_object
    assert entry() is orvane_tavrin
    assert entry() is orvane_tavrin


def test_import_from_a_sub_interpreter_is_refused():
    code = textwrap.dedent(
        """
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            import _interpreters as interpreters
        import orvane_tavrin
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import orvane_tavrin")
        except Exception as error:
            print("refused:", error)
        else:
            print("imported")
        """
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    if "No module named '_interpreters'" in run.stderr:
        pytest.skip("this interpreter offers no sub-interpreters to Python code")
    assert run.returncode == 0, run.stderr
    assert "refused:" in run.stdout and "ImportError" in run.stdout
    assert "sub-interpreters" in run.stdout or "subinterpreters" in run.stdout


def result_with_everything():
    f = PyFilter(PyFilterOptions().vrn4().stream_processed_params())
    outputs = [
        "<|START_ACTION|>",
        '[{"tool_call_id": "0", "tool_name": "search", "parameters": {"query": "x"}}]',
        "<|END_ACTION|>",
        "<|START_RESPONSE|>",
        "Hello <zq>world</zq: 0:[0,1]>",
        "<|END_RESPONSE|>",
    ]
    return f.process_full(outputs)


def all_classes():
    """The eight classes; the three that are not module attributes are taken from objects."""
    classes = {name: getattr(orvane_tavrin, name) for name in REGISTERED}
    result = result_with_everything()
    if result.citations:
        citation = result.citations[0]
        classes["FilterCitation"] = type(citation)
        classes["Source"] = type(citation.sources[0])
    if result.tool_calls and result.tool_calls[0].processed_params:
        classes["FilterToolParameter"] = type(result.tool_calls[0].processed_params[0])
    return classes


def test_every_class_reports_builtins_and_its_name():
    for name, cls in all_classes().items():
        assert cls.__name__ == name
        assert cls.__qualname__ == name
        assert cls.__module__ == "builtins"
        assert cls.__bases__ == (object,)


@pytest.mark.parametrize("name", REGISTERED)
def test_classes_are_final(name):
    cls = getattr(orvane_tavrin, name)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_instances_have_no_dict_and_no_weak_references():
    import weakref

    f = PyFilter.vrn4()
    result = f.write_decoded("x")
    for obj in (PyFilterOptions(), f, result):
        assert not hasattr(obj, "__dict__")
        with pytest.raises(TypeError):
            weakref.ref(obj)
        with pytest.raises(AttributeError):
            obj.anything = 1


@pytest.mark.parametrize("name", ["AccumulatedToolCall", "FilterAggregatedResult", "SearchQueryDelta"])
def test_result_classes_cannot_be_constructed(name):
    with pytest.raises(TypeError):
        getattr(orvane_tavrin, name)()


def test_text_signatures():
    assert str(inspect.signature(PyFilterOptions)) == "()"
    assert str(inspect.signature(PyFilter)) == "(options)"
    assert PyFilter.__text_signature__ == "(options)"
    assert PyFilter.vrn3.__text_signature__ == "(chunk_size=None)"
    assert PyFilterOptions.with_chunk_size.__text_signature__ == "($self, size)"
    assert PyFilterOptions.remove_token.__text_signature__ == "($self, token)"
    assert PyFilter.write_decoded.__text_signature__ == "($self, decoded_token)"
    assert PyFilter.flush_partials.__text_signature__ == "($self)"


def test_docstrings():
    assert PyFilterOptions.__doc__.startswith(
        "Configuration builder for creating filters.\n\nUse the builder pattern to configure filter behavior."
    )
    assert "# Example" in PyFilterOptions.__doc__
    assert PyFilter.__doc__.startswith("Streaming filter for parsing Orvane model outputs.")
    assert "# Example with options" in PyFilter.__doc__
    assert "# Example with factory methods" in PyFilter.__doc__
    assert PyFilterOptions.vrn5.__doc__ == "Configure for Vorn 5 format (quix-tagged tool calls)."
    assert PyFilter.write_decoded.__doc__ == "Process a decoded token and return an aggregated result."
    assert PyFilter.vrn4.__doc__.startswith("Create a filter for Vorn 4 format.\n\n# Arguments")
    assert FilterAggregatedResult.__doc__ == (
        "Aggregated result from filter processing, separating content, reasoning,\n"
        "tool calls, citations, and search queries."
    )
    assert FilterAggregatedResult.content.__doc__ == "Non-reasoning text content, if any."
    assert AccumulatedToolCall.arguments.__doc__ == "JSON-encoded arguments string."
    assert SearchQueryDelta.__doc__ == "A search query delta extracted from the stream."


def test_builder_methods_are_in_table_order():
    expected = [
        "vrn3", "vrn4", "vrn5", "rag", "multi_hop", "search_query", "with_chunk_size", "with_left_trimmed",
        "with_right_trimmed", "with_inclusive_stops", "with_exclusive_stops", "stream_tool_actions",
        "stream_processed_params", "stream_non_grounded_answer", "no_tools", "quix_no_xml_text_decode",
        "quix_nested_xml", "start_in_answer", "remove_token",
    ]
    methods = [name for name, value in vars(PyFilterOptions).items() if not name.startswith("__")]
    assert methods == expected
