"""The whole loop a caller runs with a Vorn 5 model, in two rounds:

1. render the prompt (a conversation, one tool, one document) through the built-in template;
2. stream the model's reply through a filter: a tool call in quix markup;
3. render again with the tool's result added to the conversation;
4. stream the model's answer, which cites the result.

The model's replies are written out here, cut into tokens as a model would send them.

Run with the module's build folder on the path:
    PYTHONPATH=build/src/python_ffi /usr/bin/python3 examples/render_and_stream_vrn5.py
"""

import json

from orvane_tavrin import PyFilter, render_vrn5

CONFIG = {
    "messages": [
        {"role": "user", "content": [{"type": "text", "text": "How tall is the tallest mountain?"}]},
    ],
    "available_tools": [
        {
            "name": "web_search",
            "description": "Searches the web and returns the best snippets.",
            "parameters": {"type": "object", "properties": {"query": {"type": "string"}}, "required": ["query"]},
        }
    ],
    "documents": [{"title": "Field notes", "text": "Our group climbs in the Alps, not the Himalaya."}],
}

# Round 1: the model plans and calls the tool. Id 0 belongs to the documents, so its call is 1.
TOOL_CALL_REPLY = [
    "<|START_THINKING|>", "I", " will", " search", " the", " web", ".", "<|END_THINKING|>",
    "<quix:tool_calls>", '<quix:tool_call id="1" name="web_search">',
    '<quix:tool_param name="query" string="true">', "tallest", " mountain", " height",
    "</quix:tool_param>", "</quix:tool_call>", "</quix:tool_calls>",
]

# Round 2: the model answers and cites result 0 of tool call 1.
ANSWER_REPLY = [
    "<|START_THINKING|>", "The", " result", " gives", " the", " height", ".", "<|END_THINKING|>",
    "<|START_TEXT|>", "The", " tallest", " mountain", " is", " ", "<zq>", "Mount", " Everest", ",",
    " 8", ",849", " m", "</zq: 1:[0]>", ".", "<|END_TEXT|>",
]


def show_prompt(title, prompt):
    print(f"== {title} ({len(prompt)} characters)")
    print(prompt)
    print()


def stream(title, tokens):
    """Feeds the reply token by token and prints what each write completed."""
    print(f"== {title}")
    f = PyFilter.vrn5()
    results = [f.write_decoded(token) for token in tokens] + [f.flush_partials()]
    reasoning = "".join(r.reasoning or "" for r in results)
    content = "".join(r.content or "" for r in results)
    if reasoning:
        print(f"reasoning: {reasoning!r}")
    if content:
        print(f"answer:    {content!r}")
    calls = {}
    for r in results:
        for call in r.tool_calls:
            merged = calls.setdefault(call.index, {"id": "", "name": "", "arguments": ""})
            merged["id"] = call.id or merged["id"]
            merged["name"] = call.name or merged["name"]
            merged["arguments"] += call.arguments
    for index, call in sorted(calls.items()):
        print(f"tool call #{index}: id={call['id']!r} name={call['name']!r} arguments={json.loads(call['arguments'])}")
    for r in results:
        for c in r.citations:
            sources = ", ".join(f"tool call {s.tool_call_index} results {s.tool_result_indices}" for s in c.sources)
            print(f"citation: characters {c.start_index}-{c.end_index} {c.text!r} from {sources}")
    print()
    return calls


if __name__ == "__main__":
    show_prompt("round 1: the prompt", render_vrn5(CONFIG))
    calls = stream("round 1: the model's reply", TOOL_CALL_REPLY)

    (call,) = calls.values()
    CONFIG["messages"] += [
        {
            "role": "chatbot",
            "content": [{"type": "thinking", "thinking": "I will search the web."}],
            "tool_calls": [{"id": "search-1", "name": call["name"], "parameters": call["arguments"]}],
        },
        {
            "role": "tool",
            "tool_call_id": "search-1",
            "content": [{"type": "text", "text": "Mount Everest is 8,849 m high."}],
        },
    ]
    show_prompt("round 2: the prompt with the tool's result", render_vrn5(CONFIG))
    stream("round 2: the model's answer", ANSWER_REPLY)
