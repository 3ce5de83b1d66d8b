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
FUNCTIONS = ["render_vrn3", "render_vrn4", "render_vrn5"]


def test_module_docstring_is_empty_string():
    assert orvane_tavrin.__doc__ == ""


def test_module_attributes_in_order_and_nothing_else():
    public = [name for name in vars(orvane_tavrin) if not name.startswith("__")]
    assert public == REGISTERED + FUNCTIONS
    for name in ("FilterCitation", "FilterToolParameter", "Source", "InternalFault", "__version__"):
        assert not hasattr(orvane_tavrin, name)


def test_rerunning_the_entry_point_returns_the_first_module():
    library = ctypes.PyDLL(orvane_tavrin.__file__)
    entry = library.PyInit_orvane_tavrin
    entry.restype = ctypes.py_object
    assert entry() is orvane_tavrin
    assert entry() is orvane_tavrin


SUB_INTERPRETER_IMPORT = """
try:
    import orvane_tavrin
    print("imported", flush=True)
except ImportError as error:
    print("refused:", error, flush=True)
"""


def test_import_from_a_sub_interpreter_is_refused():
    code = textwrap.dedent(
        f"""
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            import _interpreters as interpreters
        import orvane_tavrin
        interpreters.run_string(interpreters.create(), {SUB_INTERPRETER_IMPORT!r})
        """
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    if "No module named '_interpreters'" in run.stderr:
        pytest.skip("this interpreter offers no sub-interpreters to Python code")
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("refused:")
    assert "sub-interpreters" in run.stdout or "subinterpreters" in run.stdout


QUIX_CALL = (
    '<quix:tool_calls><quix:tool_call id="c1" name="search">'
    '<quix:tool_param name="q" string="true">tallest</quix:tool_param>'
    "</quix:tool_call></quix:tool_calls>"
)


def all_classes():
    """The eight classes; the three that are not module attributes are taken from objects."""
    classes = {name: getattr(orvane_tavrin, name) for name in REGISTERED}
    cited = PyFilter.vrn4().process_full_text("<|START_RESPONSE|>Hello <zq>world</zq: 0:[0,1]>")
    classes["FilterCitation"] = type(cited.citations[0])
    classes["Source"] = type(cited.citations[0].sources[0])
    called = PyFilter(PyFilterOptions().vrn5().stream_processed_params()).process_full_text(QUIX_CALL)
    classes["FilterToolParameter"] = type(called.tool_calls[0].processed_params[0])
    return classes


def test_every_class_reports_builtins_and_its_name():
    classes = all_classes()
    assert len(classes) == 8
    for name, cls in classes.items():
        assert cls.__name__ == name
        assert cls.__qualname__ == name
        assert cls.__module__ == "builtins"
        assert cls.__bases__ == (object,)


def test_classes_are_final_and_only_the_two_filter_classes_constructible():
    for name, cls in all_classes().items():
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
        if name not in ("PyFilterOptions", "PyFilter"):
            with pytest.raises(TypeError):
                cls()


def test_instances_have_no_dict_and_no_weak_references():
    import weakref

    cited = PyFilter.vrn4().process_full_text("<|START_RESPONSE|><zq>world</zq: 0:[0]>")
    called = PyFilter(PyFilterOptions().vrn5().stream_processed_params()).process_full_text(QUIX_CALL)
    samples = [PyFilterOptions(), PyFilter.vrn4(), cited, cited.citations[0], cited.citations[0].sources[0],
               called.tool_calls[0], called.tool_calls[0].processed_params[0],
               PyFilter(PyFilterOptions().search_query()).process_full_text("Search: x").search_queries[0]]
    for obj in samples:
        assert not hasattr(obj, "__dict__")
        with pytest.raises(TypeError):
            weakref.ref(obj)
        with pytest.raises(AttributeError):
            obj.anything = 1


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


def test_docstrings_of_the_classes_reached_through_results():
    classes = all_classes()
    citation = classes["FilterCitation"]
    assert citation.__doc__.startswith("A citation parsed from the model output with source attribution.\n\n")
    assert "# Format Support" in citation.__doc__ and "# Examples" in citation.__doc__
    assert "- **VRN3+ format**: `<zq>text</zq: 0:[1,2],1:[0]>`" in citation.__doc__
    assert citation.start_index.__doc__.startswith(
        "Character index where the citation starts in the overall text output.\n")
    assert citation.is_thinking.__doc__ == "True if this citation appears in a thinking/reasoning block"
    assert classes["Source"].__doc__.startswith("Source attribution for a citation.\n\n")
    assert classes["FilterToolParameter"].__doc__.startswith("A parsed tool parameter update.\n\n")
    assert classes["FilterToolParameter"].value_delta.__doc__ == "Incremental parameter value (may be partial JSON)"


def test_unregistered_classes_are_created_on_first_use():
    code = textwrap.dedent(
        """
        import gc
        import orvane_tavrin

        def exists(name):
            return any(isinstance(o, type) and o.__name__ == name for o in gc.get_objects())

        print(exists("PyFilter"), exists("FilterCitation"), exists("Source"))
        r = orvane_tavrin.PyFilter.vrn4().process_full_text("<|START_RESPONSE|>a <zq>b</zq: 0:[0]>")
        print(exists("FilterCitation"), exists("Source"))
        r.citations[0].sources
        print(exists("FilterCitation"), exists("Source"))
        """
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["True False False", "False False", "True True"]
