"""PyFilterOptions: every builder returns a new object and applies its own operation to the copy."""

import pytest

from orvane_tavrin import PyFilter, PyFilterOptions

QUIX_CALL = (
    '<quix:tool_calls><quix:tool_call id="c1" name="search">'
    '<quix:tool_param name="q" string="true">a&amp;b</quix:tool_param>'
    "</quix:tool_call></quix:tool_calls>"
)


def run(options, pieces):
    """The whole output written piece by piece and flushed, summarised for comparison."""
    r = PyFilter(options).process_full(pieces)
    calls = [(c.id, c.name, c.arguments, [(p.name, p.value_delta) for p in c.processed_params]) for c in r.tool_calls]
    queries = [(q.index, q.text) for q in r.search_queries]
    return r.content, r.reasoning, calls, queries


def base():
    return PyFilterOptions()


# (id, options, pieces, expected (content, reasoning, tool calls, search queries))
BUILDER_CASES = [
    ("default passes text through", base(), ["  a ", "b"], ("  a b", None, [], [])),
    ("vrn3 starts in the answer", base().vrn3(), ["Hi", "<|START_THINKING|>", "hm"], ("Hi", "hm", [], [])),
    ("vrn4 starts in reasoning", base().vrn4(), ["hm", "<|START_TEXT|>", "Hi"], ("Hi", "hm", [], [])),
    ("vrn5 reads quix tool calls", base().vrn5(), [QUIX_CALL], (None, None, [("c1", "search", '{"q": "a&b"}', [])], [])),
    ("rag", base().rag(), ["skipped Grounded answer: ", "Paris"], (" Paris", None, [], [])),
    ("multi_hop hides reasoning", base().multi_hop(), ["Plan: look\nGrounded answer: done"], (" done", None, [], [])),
    ("search_query", base().search_query(), ["Search: a|||", "b"], (None, None, [], [(0, "a"), (1, "b")])),
    ("chunk size batches writes", base().with_chunk_size(2), ["a", "b", "c"], ("abc", None, [], [])),
    ("left trimmed", base().with_left_trimmed(), ["  a"], ("a", None, [], [])),
    ("right trimmed", base().with_right_trimmed(), ["a  "], ("a", None, [], [])),
    ("inclusive stops", base().with_inclusive_stops(("X", "Y")), ["aYb"], ("aY", None, [], [])),
    ("exclusive stops", base().with_exclusive_stops(["Y"]), ["aYb"], ("a", None, [], [])),
    ("second stop list replaces the first", base().with_exclusive_stops(["X"]).with_exclusive_stops(["Y"]),
     ["aXbYc"], ("aXb", None, [], [])),
    ("empty stop list", base().with_exclusive_stops(["X"]).with_exclusive_stops([]), ["aXb"], ("aXb", None, [], [])),
    ("stream_tool_actions shows reasoning", base().multi_hop().stream_tool_actions(),
     ["Plan: look\nGrounded answer: done"], (" done", "look", [], [])),
    ("stream_processed_params", base().vrn5().stream_processed_params(), [QUIX_CALL],
     (None, None, [("c1", "search", "", [("q", '"a&b"')])], [])),
    ("stream_non_grounded_answer", base().rag().stream_non_grounded_answer(), ["Answer: x"], ("x", None, [], [])),
    ("non-grounded answer hidden by default", base().rag(), ["Answer: x"], (None, None, [], [])),
    ("no_tools", base().vrn5().no_tools().start_in_answer(), ["a<quix:tool_calls>b"],
     ("a<quix:tool_calls>b", None, [], [])),
    ("quix_no_xml_text_decode", base().vrn5().quix_no_xml_text_decode(), [QUIX_CALL],
     (None, None, [("c1", "search", '{"q": "a&amp;b"}', [])], [])),
    ("quix_nested_xml", base().vrn5().quix_nested_xml(), [QUIX_CALL], (None, None, [("c1", "search", "{}", [])], [])),
    ("start_in_answer", base().vrn4().start_in_answer(), ["Hi"], ("Hi", None, [], [])),
    ("remove_token", base().vrn4().start_in_answer().remove_token("<|START_THINKING|>"),
     ["a<|START_THINKING|>b"], ("a<|START_THINKING|>b", None, [], [])),
    ("remove_token of an absent key", base().remove_token("nothing"), ["a"], ("a", None, [], [])),
    ("no_tools on the empty map", base().no_tools(), ["a"], ("a", None, [], [])),
]


@pytest.mark.parametrize("options, pieces, expected", [c[1:] for c in BUILDER_CASES], ids=[c[0] for c in BUILDER_CASES])
def test_builder_effects(options, pieces, expected):
    assert run(options, pieces) == expected


def test_builders_return_new_objects_and_leave_the_receiver_alone():
    start = PyFilterOptions()
    four = start.with_chunk_size(4)
    eight = start.with_chunk_size(8)
    assert four is not start and eight is not four
    assert PyFilter(start).write_decoded("a").content == "a"
    f4, f8 = PyFilter(four), PyFilter(eight)
    assert [f4.write_decoded("a").content for _ in range(4)] == [None, None, None, "aaaa"]
    assert [f8.write_decoded("a").content for _ in range(4)] == [None, None, None, None]


def test_chunk_size_zero_acts_as_one():
    f = PyFilter(PyFilterOptions().with_chunk_size(0))
    assert [f.write_decoded(t).content for t in ("a", "b")] == ["a", "b"]


def test_a_filter_keeps_the_options_it_was_built_from():
    options = PyFilterOptions().vrn4().start_in_answer()
    f = PyFilter(options)
    options.with_exclusive_stops(["Hi"]).no_tools()
    assert f.write_decoded("Hi").content == "Hi"


def test_repr_is_constant():
    assert repr(PyFilterOptions()) == "PyFilterOptions(...)"
    full = PyFilterOptions().vrn5().with_chunk_size(3).with_inclusive_stops(["x"]).start_in_answer()
    assert repr(full) == "PyFilterOptions(...)"
