"""A realistic Vorn 4 answer turn streamed through PyFilter.vrn4(), checked end to end."""

import pytest

from orvane_tavrin import PyFilter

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


def stream(f, pieces):
    """Writes every piece, then flushes; joins what the writes returned."""
    content, reasoning, citations = [], [], []
    for result in [f.write_decoded(p) for p in pieces] + [f.flush_partials()]:
        content.append(result.content or "")
        reasoning.append(result.reasoning or "")
        citations += [
            (c.start_index, c.end_index, c.text, [(s.tool_call_index, s.tool_result_indices) for s in c.sources])
            for c in result.citations
        ]
        assert result.tool_calls == [] and result.search_queries == []
    return "".join(content), "".join(reasoning), citations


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
    content, reasoning, citations = stream(PyFilter.vrn4(chunk_size), pieces)
    assert (content, reasoning, citations) == (CONTENT, REASONING, CITATIONS)
    for start, end, text, _ in citations:
        assert content[start:end] == text


@pytest.mark.parametrize("run", [lambda f: f.process_full(TOKENS), lambda f: f.process_full_text("".join(TOKENS))],
                         ids=["process_full", "process_full_text"])
def test_whole_output_at_once(run):
    result = run(PyFilter.vrn4())
    assert (result.content, result.reasoning) == (CONTENT, REASONING)
    assert [(c.start_index, c.end_index, c.text) for c in result.citations] == [c[:3] for c in CITATIONS]
