"""Markup that models get wrong, through the Python face: nothing the model wrote is lost, and what
a stream adds up to does not depend on how it is cut into writes."""

import json

import pytest

from orvane_tavrin import PyFilter, PyFilterOptions
from stream_cuts import cuts, stream

ANSWER = "<|START_RESPONSE|>{}<|END_RESPONSE|>"

# (id, options, model output, expected content and citations when unfinished citations stream, and
# when they are held (stream_non_grounded_answer), or None for the same)
CITATION_CASES = [
    ("closing tag cut short by a character it cannot hold", PyFilterOptions().vrn4(),
     ANSWER.format("It is <zq>abc</zq: 0:[1] and 5 > 3 so."),
     ("It is abc</zq: 0:[1] and 5 > 3 so.", []),
     # A citation that never closes: what was streamed cannot come out again, what was held can.
     ("It is <zq>abc</zq: 0:[1] and 5 > 3 so.", [])),
    ("... and the next closing tag closes the citation", PyFilterOptions().vrn4(),
     ANSWER.format("It is <zq>abc</zq: 0:[1] and <zq>def</zq: 0:[2]> end"),
     ("It is abc</zq: 0:[1] and <zq>def end", [(6, 32, "abc</zq: 0:[1] and <zq>def", [(0, [2])])]), None),
    ("stray '<zq' before a citation", PyFilterOptions().vrn4(),
     ANSWER.format("see <zq and more text <zq>def</zq: 0:[2]> end"),
     ("see <zq and more text def end", [(22, 25, "def", [(0, [2])])]), None),
    ("'<zq' at the end of the answer", PyFilterOptions().vrn4(), ANSWER.format("a < b <zq"), ("a < b <zq", []), None),
    ("legacy closing tag with a letter in it", PyFilterOptions().rag(),
     "Grounded answer:a <zq: 1>b</zq: x> c</zq: 2> d",
     ("a b</zq: x> c d", [(2, 13, "b</zq: x> c", [(0, [2])])]), None),
    ("legacy opening tag with a letter in it", PyFilterOptions().rag(), "Grounded answer:a <zq: x>b</zq: 1> c",
     ("a <zq: x>b</zq: 1> c", []), None),
]


@pytest.mark.parametrize("options, output, streamed, held", [c[1:] for c in CITATION_CASES],
                         ids=[c[0] for c in CITATION_CASES])
def test_malformed_citation_markup_passes_through_as_text(options, output, streamed, held):
    for opts, expected in ((options, streamed), (options.stream_non_grounded_answer(), held or streamed)):
        for how, pieces in cuts(output):
            content, _, citations, _ = stream(PyFilter(opts), pieces)
            assert (content, citations) == expected, how


def test_only_what_may_still_be_a_tag_waits():
    f = PyFilter.vrn4()
    writes = ["<|START_RESPONSE|>", "Hi and <z", "q", " more", " <zq>a", "b</zq: 0:[1", "]>"]
    assert [f.write_decoded(w).content for w in writes] == [None, "Hi and ", None, "<zq more", " a", "b", None]
    held = PyFilter(PyFilterOptions().vrn4().stream_non_grounded_answer())
    assert [held.write_decoded(w).content for w in ["<|START_RESPONSE|>", "Hi <zq>a", "b</zq: 0:[1]>"]] == [
        None, "Hi ", "ab"]


def action_list(*codes):
    calls = ", ".join(f'{{"tool_call_id": "{i}", "tool_name": "py", "parameters": {{"code": "{code}"}}}}'
                      for i, code in enumerate(codes))
    return f"<|START_ACTION|>[{calls}]<|END_ACTION|>"


def quix_calls(*params):
    calls = "".join(f'<quix:tool_call id="{i}" name="py">{p}</quix:tool_call>' for i, p in enumerate(params))
    return f"<quix:tool_calls>{calls}</quix:tool_calls>"


CODE = "def f():\n    return 1"  # a raw newline, and the indentation after it is the code's own
OTHER = "a\tb\x01"

# (id, options, model output, the code argument of each call)
TOOL_CALL_CASES = [
    ("JSON list", PyFilterOptions().vrn4(), action_list(CODE, OTHER), None),
    ("quix parameter holding JSON", PyFilterOptions().vrn5(),
     quix_calls(*(f'<quix:tool_param name="args" string="false">{{"code": "{c}"}}</quix:tool_param>'
                  for c in (CODE, OTHER))), "args"),
    ("nested quix json leaf", PyFilterOptions().vrn5().quix_nested_xml(),
     quix_calls(*(f'<quix:value name="code" type="json">"{c}"</quix:value>' for c in (CODE, OTHER))), None),
]


@pytest.mark.parametrize("options, output, wrapper", [c[1:] for c in TOOL_CALL_CASES],
                         ids=[c[0] for c in TOOL_CALL_CASES])
def test_raw_control_characters_in_json_strings_lose_no_call(options, output, wrapper):
    expected = [{"code": c} for c in (CODE, OTHER)]
    if wrapper:
        expected = [{wrapper: e} for e in expected]
    for processed in (False, True):
        opts = options.stream_processed_params() if processed else options
        for how, pieces in cuts(output):
            calls = stream(PyFilter(opts), pieces)[3]
            assert [(index, call_id) for index, call_id, *_ in calls] == [(0, "0"), (1, "1")], how
            if processed:
                got = [{name: json.loads(value) for name, value in params} for *_, params in calls]
            else:
                got = [json.loads(arguments) for _, _, _, arguments, _ in calls]
            assert got == expected, how
