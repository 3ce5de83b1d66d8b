"""A plain configuration is checked while it is read. Values the reader never reads, or reaches only
after a fault, must still decide the outcome as they do when the configuration is copied into JSON."""

import pytest

from orvane_tavrin import render_vrn4


class Copied(dict):
    """A dict subclass: the configuration is then copied into JSON before it is read."""


def outcome(config):
    try:
        return "prompt", render_vrn4(config)
    except ValueError as error:
        return "ValueError", str(error)


def nested(levels):
    value = []
    for _ in range(levels - 1):
        value = [value]
    return value


def cited(extra):
    """A chatbot message whose citation and source carry keys the reader passes over."""
    source = dict({"tool_call_index": 0, "tool_result_indices": [0]}, **extra.get("source", {}))
    citation = dict({"start_index": 0, "end_index": 2, "text": "Hi", "sources": [source], "is_thinking": False},
                    **extra.get("citation", {}))
    return {"messages": [{"role": "chatbot", "content": [{"type": "text", "text": "Hi"}], "citations": [citation]}]}


# The configuration root is one container; a nested list of 399 levels below a top-level key reaches
# the nesting bound only when that root is counted.
CASES = {
    "big int in a passed-over citation key": cited({"citation": {"note": 2**64}}),
    "other type in a passed-over source key": cited({"source": {"note": object()}}),
    "deep list in a passed-over key": cited({"citation": {"note": nested(396)}}),
    "passed-over key within the bound": cited({"citation": {"note": nested(395)}}),
    "big int after a read fault": {"messages": 5, "additional_template_fields": {"v": 2**64}},
    "lone surrogate key after a read fault": {"messages": [{"role": "x"}], "documents": [{"\ud800": 1}]},
    "float subclass after a read fault": {"json_mode": 1, "additional_template_fields": {"v": type("F", (float,), {})(1.0)}},
    "fault with plain values only": {"messages": [{"role": "user", "content": 3}], "additional_template_fields": {}},
    "field taken whole nested to the bound": {"additional_template_fields": {"v": nested(398)}},
    "field taken whole nested past the bound": {"additional_template_fields": {"v": nested(399)}},
}


@pytest.mark.parametrize("config", CASES.values(), ids=CASES.keys())
def test_unread_values_decide_as_in_the_json_copy(config):
    assert outcome(config) == outcome(Copied(config))
