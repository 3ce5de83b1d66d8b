"""PyFilter: construction, the processing methods, the finished state and the access flag."""

import collections.abc

import pytest

from orvane_tavrin import FilterAggregatedResult, PyFilter, PyFilterOptions


def is_empty(result):
    return (result.content, result.reasoning, result.tool_calls, result.citations, result.search_queries) == (
        None, None, [], [], [])


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: PyFilter(PyFilterOptions()), 'PyFilter("custom")'),
        (lambda: PyFilter(PyFilterOptions().vrn5()), 'PyFilter("custom")'),
        (PyFilter.vrn3, 'PyFilter("vrn3")'),
        (PyFilter.vrn4, 'PyFilter("vrn4")'),
        (PyFilter.vrn5, 'PyFilter("vrn5")'),
    ],
)
def test_repr_names_how_the_filter_was_built(make, text):
    assert repr(make()) == text


def test_factories_apply_the_chunk_size_after_the_preset():
    pieces = ["<|START_RESPONSE|>", "a", "b", "c"]
    for make in (PyFilter.vrn3, lambda: PyFilter.vrn3(None), lambda: PyFilter.vrn3(chunk_size=None),
                 lambda: PyFilter.vrn3(0)):
        f = make()
        assert [f.write_decoded(p).content for p in pieces] == [None, "a", "b", "c"]
    f = PyFilter.vrn3(chunk_size=3)
    assert [f.write_decoded(p).content for p in pieces] == [None, None, None, "abc"]


def test_factories_are_static():
    f = PyFilter.vrn4()
    other = f.vrn3()
    assert repr(other) == 'PyFilter("vrn3")' and other is not f
    assert repr(f) == 'PyFilter("vrn4")'


def test_write_decoded_returns_one_new_result_per_write():
    f = PyFilter.vrn4()
    first = f.write_decoded("<|START_RESPONSE|>Hello")
    second = f.write_decoded(" world")
    assert isinstance(first, FilterAggregatedResult) and first is not second
    assert (first.content, second.content) == ("Hello", " world")


def test_a_finished_filter_returns_empty_results():
    f = PyFilter.vrn4()
    f.write_decoded("<|START_RESPONSE|>Hello <|EN")
    assert f.flush_partials().content == " <|EN"  # "Hello" went out with the write
    assert is_empty(f.write_decoded("more"))
    assert is_empty(f.flush_partials())
    assert is_empty(f.process_full(["x"]))
    assert is_empty(f.process_full_text("x"))
    assert f.classify_content_chunks(["x", "y"]) == [False, False]


def test_a_stop_finishes_the_filter():
    f = PyFilter(PyFilterOptions().with_exclusive_stops(["STOP"]))
    assert f.write_decoded("done STOP later").content == "done "
    assert is_empty(f.write_decoded("after"))


def test_process_full_of_nothing_finishes_a_fresh_filter():
    f = PyFilter(PyFilterOptions())
    assert is_empty(f.process_full([]))
    assert is_empty(f.write_decoded("late"))


def test_process_full_text_matches_process_full_of_token_pieces():
    pieces = ["<|START_THINKING|>", "Plan it.<|END_THINKING|>", "<|START_RESPONSE|>", "The answer.", "<|END_RESPONSE|>"]
    by_pieces = PyFilter.vrn4().process_full(pieces)
    by_text = PyFilter.vrn4().process_full_text("".join(pieces))
    assert (by_text.content, by_text.reasoning) == (by_pieces.content, by_pieces.reasoning) == (
        "The answer.", "Plan it.")


def test_classify_content_chunks_keeps_the_filter_running():
    f = PyFilter.vrn4()
    assert f.classify_content_chunks([]) == []
    assert f.classify_content_chunks(["<|START_THINKING|>", "hm", "<|START_RESPONSE|>", "Hi", " <|EN"]) == [
        False, False, False, True, False]
    assert f.flush_partials().content == " <|EN"


class Reentrant(collections.abc.Sequence):
    """A list of texts that runs `action` when its first element is read."""

    def __init__(self, action):
        self.action = action

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index > 0:
            raise IndexError(index)
        self.action()
        return "x"


def test_overlapping_use_is_refused_and_access_is_given_back():
    f = PyFilter(PyFilterOptions())
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        f.process_full(Reentrant(lambda: f.write_decoded("inner")))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        f.classify_content_chunks(Reentrant(lambda: repr(f)))
    # Every refused call gave its access back, and the outer calls changed nothing.
    assert repr(f) == 'PyFilter("custom")'
    assert f.write_decoded("still running").content == "still running"


def test_shared_access_to_options_allows_nested_reads():
    options = PyFilterOptions()
    nested = []
    derived = options.with_inclusive_stops(Reentrant(lambda: nested.append(PyFilter(options.vrn4()))))
    assert len(nested) == 1
    assert PyFilter(derived).write_decoded("axb").content == "ax"
