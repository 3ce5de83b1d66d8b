"""The read-only result classes: snapshots whose list attributes give fresh lists of fresh objects."""

import gc

import pytest

from orvane_tavrin import FilterAggregatedResult, PyFilter, PyFilterOptions

QUIX_CALLS = (
    "<quix:tool_calls>"
    '<quix:tool_call id="c1" name="search"><quix:tool_param name="q" string="true">x</quix:tool_param></quix:tool_call>'
    '<quix:tool_call id="c2" name="fetch"><quix:tool_param name="n" string="false">2</quix:tool_param></quix:tool_call>'
    "</quix:tool_calls>"
)


@pytest.fixture
def cited():
    return PyFilter.vrn4().process_full_text("<|START_RESPONSE|>Hello <zq>world</zq: 0:[0,1],2:[5]>")


@pytest.fixture
def called():
    return PyFilter(PyFilterOptions().vrn5().stream_processed_params()).process_full_text(QUIX_CALLS)


def test_citation_fields(cited):
    assert cited.content == "Hello world"
    assert cited.reasoning is None
    [citation] = cited.citations
    assert (citation.start_index, citation.end_index, citation.text, citation.is_thinking) == (6, 11, "world", False)
    assert [(s.tool_call_index, s.tool_result_indices) for s in citation.sources] == [(0, [0, 1]), (2, [5])]


def test_citations_in_reasoning_are_marked():
    r = PyFilter.vrn4().process_full_text("<|START_THINKING|>See <zq>this</zq: 0:[0]>")
    assert r.content is None and r.reasoning == "See this"
    assert r.citations[0].is_thinking is True


def test_tool_call_fields(called):
    first, second = called.tool_calls
    assert (first.index, first.id, first.name) == (0, "c1", "search")
    assert (second.index, second.id, second.name) == (1, "c2", "fetch")
    assert [(p.name, p.value_delta) for p in first.processed_params] == [("q", '"x"')]
    assert [(p.name, p.value_delta) for p in second.processed_params] == [("n", "2")]


def test_search_query_fields():
    r = PyFilter(PyFilterOptions().search_query()).process_full_text("Search: tallest|||deepest")
    assert [(q.index, q.text) for q in r.search_queries] == [(0, "tallest"), (1, "deepest")]


def test_list_attributes_give_fresh_lists_of_fresh_objects(cited, called):
    assert called.tool_calls is not called.tool_calls
    assert called.tool_calls[0] is not called.tool_calls[0]
    assert called.tool_calls[0].processed_params[0] is not called.tool_calls[0].processed_params[0]
    assert cited.citations[0].sources[0] is not cited.citations[0].sources[0]
    assert cited.citations[0].sources[0].tool_result_indices is not cited.citations[0].sources[0].tool_result_indices
    assert [c.name for c in called.tool_calls] == [c.name for c in called.tool_calls]


def test_changing_a_returned_list_leaves_the_result_unchanged(cited):
    citations = cited.citations
    citations.append("junk")
    citations[0].sources.clear()
    cited.citations[0].sources[0].tool_result_indices.append(99)
    assert len(cited.citations) == 1
    assert [s.tool_result_indices for s in cited.citations[0].sources] == [[0, 1], [5]]


def test_results_outlive_their_filter():
    f = PyFilter.vrn4()
    f.write_decoded("<|START_RESPONSE|>")
    result = f.write_decoded("kept")
    tool_calls = PyFilter.vrn5().process_full_text(QUIX_CALLS).tool_calls
    f.write_decoded(" later")
    del f
    gc.collect()
    assert result.content == "kept"
    assert [c.id for c in tool_calls] == ["c1", "c2"]


def test_results_are_read_only(cited):
    with pytest.raises(AttributeError):
        cited.content = "x"
    with pytest.raises(AttributeError):
        cited.citations[0].text = "x"
    with pytest.raises(AttributeError):
        del cited.reasoning


def test_result_classes_cannot_be_created(cited):
    with pytest.raises(TypeError):
        FilterAggregatedResult()
    with pytest.raises(TypeError):
        type(cited.citations[0])()
    with pytest.raises(TypeError):
        type(cited.citations[0].sources[0])(0, [1])


def test_default_identity_semantics(cited):
    assert cited == cited
    assert cited.citations[0] != cited.citations[0]
    assert repr(cited).startswith("<builtins.FilterAggregatedResult object at ")
