"""Streams a Vorn 4 model output (reasoning, then a grounded answer with citations) through the
orvane_tavrin module token by token, printing what each write returned and the final result.

Run with the module's build folder on the path:
    PYTHONPATH=build/src/python_ffi /usr/bin/python3 examples/stream_vrn4.py
"""

from orvane_tavrin import PyFilter

TOKENS = [
    "<|START_THINKING|>", "The", " user", " asks", " about", " the", " tallest", " mountain", ".",
    " The", " search", " result", " names", " it", ".", "<|END_THINKING|>",
    "<|START_RESPONSE|>", "The", " tallest", " mountain", " is", " ", "<zq>", "Mount", " Everest",
    "</zq: 0:[0]>", ",", " at", " 8", ",849", " metres", ".", "<|END_RESPONSE|>",
]


def describe(result):
    parts = []
    if result.reasoning is not None:
        parts.append(f"reasoning={result.reasoning!r}")
    if result.content is not None:
        parts.append(f"content={result.content!r}")
    for c in result.citations:
        sources = "; ".join(f"tool {s.tool_call_index} results {s.tool_result_indices}" for s in c.sources)
        parts.append(f"citation[{c.start_index}:{c.end_index} {c.text!r} from {sources}]")
    for call in result.tool_calls:
        parts.append(f"tool_call[{call.index} {call.name} {call.arguments}]")
    return " ".join(parts) or "(nothing)"


def main():
    stream = PyFilter.vrn4()
    for token in TOKENS:
        print(f"write {token!r:22} -> {describe(stream.write_decoded(token))}")
    print(f"{'flush':28} -> {describe(stream.flush_partials())}")

    whole = PyFilter.vrn4().process_full(TOKENS)
    print()
    print("whole output at once:")
    print("  reasoning:", whole.reasoning)
    print("  content:  ", whole.content)
    print("  citations:", [(c.start_index, c.end_index, c.text) for c in whole.citations])


if __name__ == "__main__":
    main()
