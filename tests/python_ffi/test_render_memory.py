"""100,000 renders, every error path among them: the process's memory stays flat."""

import gc
import sys

from orvane_tavrin import render_vrn3, render_vrn4, render_vrn5
from test_no_leaks import resident_bytes, sanitizer_quarantine
from test_render_errors import CALL_CASES, CONVERSION_FAILURES, RENDERERS, Items, in_fields
from test_render_prompts import READ_FAULTS, RENDER_ERRORS

# Long texts make any leaked C++ record large enough for the resident size to show it.
LONG = "x" * 2000
MESSAGES = [
    {"role": "system", "content": [{"type": "text", "text": LONG}]},
    {"role": "user", "content": [{"type": "text", "text": LONG}]},
]
TOOLS = [{"name": "lookup", "description": LONG, "parameters": {"type": "object", "properties": {}}}]
DOCUMENTS = [{"title": LONG, "text": LONG}]
FULL = {"messages": MESSAGES, "available_tools": TOOLS, "documents": DOCUMENTS}


def interrupted():
    try:
        render_vrn4(in_fields(Items(LONG, fail=KeyboardInterrupt())))
    except KeyboardInterrupt:
        pass


def calls():
    """Every call the tests make, failing or not, with long texts in the configurations."""
    yield lambda: render_vrn3(FULL)
    yield lambda: render_vrn3({**FULL, "use_jinja": True, "template_id": "vrn3-v2"})
    yield lambda: render_vrn4(FULL)
    yield lambda: render_vrn4({**FULL, "use_jinja": True})
    yield lambda: render_vrn5(FULL)
    yield lambda: render_vrn5({**FULL, "template_id": "vrn5-nested-xml"})
    yield lambda: render_vrn4({LONG: 1})
    yield lambda: render_vrn3({"messages": MESSAGES, "template_id": LONG, "template": "{% if %}" + LONG})
    yield lambda: render_vrn5({"messages": MESSAGES, "template_id": LONG})
    yield interrupted
    for _, call, _ in CALL_CASES + READ_FAULTS + RENDER_ERRORS:
        yield call
    for render in RENDERERS:
        for _, config, _ in CONVERSION_FAILURES:
            yield lambda render=render, config=config: render({"messages": MESSAGES, **config})


CALLS = list(calls())
RENDERS = 100_000


def run(count):
    for i in range(count):
        try:
            CALLS[i % len(CALLS)]()
        except (ValueError, TypeError):
            pass


def test_renders_and_their_errors_do_not_grow_memory():
    run(20 * len(CALLS))  # first use imports, creates classes and fills the allocator's pools
    gc.collect()
    blocks, resident = sys.getallocatedblocks(), resident_bytes()
    run(RENDERS)
    gc.collect()
    # A leaked Python object per call would add tens of thousands of blocks; a leaked C++ record
    # holding one of the long texts would add hundreds of megabytes.
    assert sys.getallocatedblocks() - blocks < 500
    if not sanitizer_quarantine():
        assert resident_bytes() - resident < 8 * 1024 * 1024
