"""Every call and every error path, repeated: the process's memory must not grow."""

import collections.abc
import gc
import os
import sys

from orvane_tavrin import FilterAggregatedResult, PyFilter, PyFilterOptions
from test_arguments import CASES

# Long texts make any leaked C++ record large enough for the resident size to show it.
LONG = "x" * 2000
ANSWER = "<|START_RESPONSE|>" + LONG + " <zq>cited " + LONG + "</zq: 0:[0,1],1:[2]>" + LONG
QUIX_CALL = (
    '<quix:tool_calls><quix:tool_call id="c1" name="search">'
    '<quix:tool_param name="q" string="true">' + LONG + "</quix:tool_param></quix:tool_call></quix:tool_calls>"
)
ACTION = (
    '<|START_ACTION|>[{"tool_call_id": "0", "tool_name": "search", "parameters": {"q": "' + LONG + '"}}]'
    "<|END_ACTION|>"
)
BUILDERS = [name for name in vars(PyFilterOptions) if not name.startswith("__")]


class Reentrant(collections.abc.Sequence):
    def __init__(self, action):
        self.action = action

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index > 0:
            raise IndexError(index)
        self.action()
        return "x"


def read_all(result):
    """Reads every attribute, nested ones included."""
    values = [result.content, result.reasoning]
    for call in result.tool_calls:
        values += [call.index, call.id, call.name, call.arguments]
        values += [(p.name, p.value_delta) for p in call.processed_params]
    for citation in result.citations:
        values += [citation.start_index, citation.end_index, citation.text, citation.is_thinking]
        values += [(s.tool_call_index, s.tool_result_indices) for s in citation.sources]
    values += [(q.index, q.text) for q in result.search_queries]
    return values


def expect_error(call):
    try:
        call()
    except (Exception, BaseException) as error:  # noqa: B014 - any error is the expected one here
        return error.__cause__
    raise AssertionError("no error raised")


def exercise():
    options = PyFilterOptions()
    for name in BUILDERS:
        method = getattr(options, name)
        if name == "with_chunk_size":
            method(3)
        elif name in ("with_inclusive_stops", "with_exclusive_stops"):
            method([LONG, "b"])
        elif name == "remove_token":
            method(LONG)
        else:
            method()
    repr(options)

    f = PyFilter(options.vrn4())
    repr(f)
    read_all(f.write_decoded(ANSWER))
    read_all(f.flush_partials())
    read_all(PyFilter.vrn4(2).process_full([ANSWER, LONG]))
    read_all(PyFilter.vrn4().process_full_text(ANSWER))
    read_all(PyFilter.vrn5(chunk_size=None).process_full_text(QUIX_CALL))
    read_all(PyFilter.vrn4().process_full([ACTION[i : i + 200] for i in range(0, len(ACTION), 200)]))
    read_all(PyFilter(PyFilterOptions().vrn4().stream_processed_params()).process_full_text(ACTION))
    read_all(PyFilter(PyFilterOptions().vrn5().stream_processed_params()).process_full_text(QUIX_CALL))
    read_all(PyFilter(PyFilterOptions().search_query()).process_full_text("Search: " + LONG + "|||b"))
    PyFilter.vrn3().classify_content_chunks([ANSWER, LONG, "<|END_RESPONSE|>"])

    for _, call, _, _ in CASES:
        expect_error(call)
    g = PyFilter(PyFilterOptions())
    expect_error(lambda: g.process_full(Reentrant(lambda: g.write_decoded(LONG))))
    expect_error(lambda: g.classify_content_chunks(Reentrant(lambda: repr(g))))
    expect_error(lambda: FilterAggregatedResult())
    expect_error(lambda: setattr(g.write_decoded(LONG), "content", "x"))


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def sanitizer_quarantine():
    """AddressSanitizer keeps freed memory resident for a while, so the resident size says nothing."""
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read() and "quarantine_size_mb=0" not in os.environ.get("ASAN_OPTIONS", "")


def test_repeated_calls_do_not_grow_memory():
    for _ in range(100):  # first use creates classes, caches and interned names
        exercise()
    gc.collect()
    blocks, resident = sys.getallocatedblocks(), resident_bytes()
    for _ in range(2000):
        exercise()
    gc.collect()
    # A leaked Python object per round would add thousands of blocks; a leaked C++ record
    # holding one of the long texts would add megabytes.
    assert sys.getallocatedblocks() - blocks < 500
    if not sanitizer_quarantine():
        assert resident_bytes() - resident < 4 * 1024 * 1024
