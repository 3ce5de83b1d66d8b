"""Streams two Vorn 4 model outputs through the orvane_tavrin module token by token: a turn that
calls a tool, then the grounded answer citing the tool's result. Prints what each write returned
and the final result of each turn.

Run with the module's build folder on the path:
    PYTHONPATH=build/src/python_ffi /usr/bin/python3 examples/stream_vrn4.py
"""

from orvane_tavrin import PyFilter

TOOL_CALL_TURN = [
    "<|START_THINKING|>", "I", " will", " search", " for", " the", " tallest", " mountain", ".", "<|END_THINKING|>",
    "<|START_ACTION|>", '[{"', "tool_call_id", '": "', "0", '", "', "tool_name", '": "', "web", "_search", '", "',
    "parameters", '": {"', "query", '": "', "tallest", " mountain", '"}}]', "<|END_ACTION|>",
]

ANSWER_TURN = [
    "<|START_THINKING|>", "The", " search", " result", " names", " it", ".", "<|END_THINKING|>",
    "<|START_RESPONSE|>", "The", " tallest", " mountain", " is", " ", "<zq>", "Mount", " Everest",
    "</zq: 0:[0]>", ",", " at", " 8", ",849", " metres", ".", "<|END_RESPONSE|>",
]


def describe(result):
    parts = []
    if result.reasoning is not None:
        parts.append(f"reasoning={result.reasoning!r}")
    if result.content is not None:
        parts.append(f"content={result.content!r}")
    for call in result.tool_calls:
        parts.append(f"tool_call[{call.index} id={call.id!r} name={call.name!r} arguments={call.arguments!r}]")
    for c in result.citations:
        sources = "; ".join(f"tool {s.tool_call_index} results {s.tool_result_indices}" for s in c.sources)
        parts.append(f"citation[{c.start_index}:{c.end_index} {c.text!r} from {sources}]")
    return " ".join(parts) or "(nothing)"


def stream(title, tokens):
    print(f"== {title}")
    f = PyFilter.vrn4()
    for token in tokens:
        print(f"write {token!r:22} -> {describe(f.write_decoded(token))}")
    print(f"{'flush':28} -> {describe(f.flush_partials())}")
    # The same output in one call: tool-call pieces come out merged.
    print(f"{'whole output at once':28} -> {describe(PyFilter.vrn4().process_full(tokens))}")
    print()


if __name__ == "__main__":
    stream("turn 1: the model calls a tool", TOOL_CALL_TURN)
    stream("turn 2: the model answers from the tool's result", ANSWER_TURN)
