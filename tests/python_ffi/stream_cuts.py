"""One model output written to fresh filters cut the ways a caller may cut it, and what the writes and
the flush add up to, joined as a streaming caller joins them: the sum must not depend on the cut."""

import random


def cuts(text, random_rounds=30, seed=4242):
    """(name, pieces): one write, one character per write, and random cuts."""
    yield "one write", [text]
    yield "one character per write", list(text)
    rng = random.Random(seed)
    for round_ in range(random_rounds):
        at = sorted(i for i in range(1, len(text)) if rng.random() < 0.2)
        yield f"random cut {round_}", [text[a:b] for a, b in zip([0] + at, at + [len(text)])]


def merge_tool_calls(results):
    """Each call's pieces joined across results: (index, id, name, arguments, [[name, value], ...])."""
    calls = {}
    for result in results:
        for piece in result.tool_calls:
            call = calls.setdefault(piece.index, {"id": "", "name": "", "arguments": "", "params": []})
            call["id"] = piece.id or call["id"]
            call["name"] = piece.name or call["name"]
            call["arguments"] += piece.arguments
            for p in piece.processed_params:
                if call["params"] and call["params"][-1][0] == p.name:
                    call["params"][-1][1] += p.value_delta
                else:
                    call["params"].append([p.name, p.value_delta])
    return [(i, c["id"], c["name"], c["arguments"], c["params"]) for i, c in sorted(calls.items())]


def stream(f, pieces):
    """Writes every piece to `f`, then flushes: the joined content, reasoning, citations
    (start, end, text, [(tool call, [results])]) and tool calls."""
    results = [f.write_decoded(p) for p in pieces] + [f.flush_partials()]
    citations = [
        (c.start_index, c.end_index, c.text, [(s.tool_call_index, s.tool_result_indices) for s in c.sources])
        for r in results
        for c in r.citations
    ]
    return ("".join(r.content or "" for r in results), "".join(r.reasoning or "" for r in results), citations,
            merge_tool_calls(results))
