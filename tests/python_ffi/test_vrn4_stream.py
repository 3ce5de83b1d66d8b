"""Realistic Vorn 4 turns (a tool call, then the grounded answer) streamed through the module, checked
end to end."""

import pytest

from orvane_tavrin import PyFilter, PyFilterOptions
from stream_cuts import merge_tool_calls, stream

# Decoded tokens as a model emits them: special tokens whole, citation markup split over tokens.
TOKENS = [
    "<|START_THINKING|>", "The", " user", " asks", " how", " tall", " Everest", " is", ".", " The", " search",
    " result", " gives", " the", " height", ".", "\n", "<|END_THINKING|>",
    "<|START_RESPONSE|>", "Mount", " Everest", " is", " ", "<", "zq", ">", "8", ",", "849", " metres",
    "</", "zq", ":", " 0", ":[", "0", "]>", " tall", ",", " the", " highest", " on", " Earth", " ",
    "<zq>", "(above", " sea", " level)", "</zq: 0:[0,2]>", ".", "<|END_RESPONSE|>",
]

CONTENT = "Mount Everest is 8,849 metres tall, the highest on Earth (above sea level)."
REASONING = "The user asks how tall Everest is. The search result gives the height."
CITATIONS = [(17, 29, "8,849 metres", [(0, [0])]), (57, 74, "(above sea level)", [(0, [0, 2])])]


def test_token_stream():
    f = PyFilter.vrn4()
    results = [f.write_decoded(t) for t in TOKENS]
    # The citation arrives with the write that closes it, not before.
    closing = TOKENS.index("]>")
    assert [len(r.citations) for r in results[: closing + 1]] == [0] * closing + [1]
    assert results[TOKENS.index("<|START_RESPONSE|>")].content is None
    assert results[TOKENS.index("Mount")].content == "Mount"
    assert results[TOKENS.index("The")].reasoning == "The"


@pytest.mark.parametrize(
    "pieces, chunk_size",
    [(TOKENS, None), (TOKENS, 4), (list("".join(TOKENS)), None)],
    ids=["tokens", "tokens in chunks of 4", "one character per write"],
)
def test_streamed_deltas_join_to_the_whole_answer(pieces, chunk_size):
    content, reasoning, citations, calls = stream(PyFilter.vrn4(chunk_size), pieces)
    assert (content, reasoning, citations, calls) == (CONTENT, REASONING, CITATIONS, [])
    for start, end, text, _ in citations:
        assert content[start:end] == text


@pytest.mark.parametrize("run", [lambda f: f.process_full(TOKENS), lambda f: f.process_full_text("".join(TOKENS))],
                         ids=["process_full", "process_full_text"])
def test_whole_output_at_once(run):
    result = run(PyFilter.vrn4())
    assert (result.content, result.reasoning) == (CONTENT, REASONING)
    assert [(c.start_index, c.end_index, c.text) for c in result.citations] == [c[:3] for c in CITATIONS]


# The turn before: the model reasons, then calls a tool with a JSON list split over many tokens.
ACTION_TOKENS = [
    "<|START_THINKING|>", "I", " will", " search", " for", " the", " height", ".", "<|END_THINKING|>",
    "<|START_ACTION|>", "[\n", '    {"', "tool", "_call", "_id", '": "', "0", '", "', "tool", "_name", '": "',
    "web", "_search", '", "', "parameters", '": {"', "query", '": "', "Everest", " height", '"}}\n', "]",
    "<|END_ACTION|>",
]


@pytest.mark.parametrize(
    "options, expected",
    [
        (PyFilterOptions().vrn4(), (0, "0", "web_search", '{"query": "Everest height"}', [])),
        (PyFilterOptions().vrn4().stream_processed_params(),
         (0, "0", "web_search", "", [["query", '"Everest height"']])),
    ],
    ids=["raw arguments", "processed parameters"],
)
def test_tool_call_turn(options, expected):
    f = PyFilter(options)
    results = [f.write_decoded(t) for t in ACTION_TOKENS] + [f.flush_partials()]
    assert "".join(r.reasoning or "" for r in results) == "I will search for the height."
    assert all(r.content is None for r in results)
    # The id and the name each arrive once, in the write that completes them.
    assert [r.tool_calls[0].id for r in results if r.tool_calls and r.tool_calls[0].id] == ["0"]
    assert [r.tool_calls[0].name for r in results if r.tool_calls and r.tool_calls[0].name] == ["web_search"]
    assert merge_tool_calls(results) == [expected]

    whole = PyFilter(options).process_full(ACTION_TOKENS)
    [call] = whole.tool_calls
    params = [[p.name, p.value_delta] for p in call.processed_params]
    assert (call.index, call.id, call.name, call.arguments, params) == expected
