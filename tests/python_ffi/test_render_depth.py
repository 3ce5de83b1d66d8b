"""One nesting bound from Python: what the conversion accepts renders through every built-in template,
Liquid and Jinja alike, and one level more is refused while reading. On threads with small stacks a
render ends in a prompt or a clear error; those cases run in a child interpreter, so a crash fails
the test instead of the run."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

from orvane_tavrin import render_vrn3, render_vrn4, render_vrn5

BOUND = 400  # the reader's bound, stated in the render functions' docstrings

TEMPLATES = {
    "vrn3 liquid": (render_vrn3, {}),
    "vrn3-v1": (render_vrn3, {"use_jinja": True, "template_id": "vrn3-v1"}),
    "vrn3-v2": (render_vrn3, {"use_jinja": True, "template_id": "vrn3-v2"}),
    "vrn3-v3": (render_vrn3, {"use_jinja": True, "template_id": "vrn3-v3"}),
    "vrn4 liquid": (render_vrn4, {}),
    "vrn4-v1": (render_vrn4, {"use_jinja": True, "template_id": "vrn4-v1"}),
    "vrn4-v2": (render_vrn4, {"use_jinja": True, "template_id": "vrn4-v2"}),
    "vrn4-hf": (render_vrn4, {"use_jinja": True, "template_id": "vrn4-hf"}),
    "vrn5": (render_vrn5, {"template_id": "vrn5"}),
    "vrn5-no-escape": (render_vrn5, {"template_id": "vrn5-no-escape"}),
    "vrn5-nested-xml": (render_vrn5, {"template_id": "vrn5-nested-xml"}),
}


def nested(levels):
    """Dicts and lists `levels` deep in turn, around a string the templates escape."""
    value = 'a<b & "c"'
    for i in reversed(range(levels)):
        value = {"k<&": value} if i % 2 == 0 else [1, value]
    return value


def deep_config(selection, extra):
    """Documents, a tool schema, tool-call parameters, a tool result and a caller field, each nested
    `extra` levels past what the bound allows where it sits (0: exactly to the bound)."""
    n = BOUND + extra
    return dict(selection, **{
        "messages": [
            {"role": "user", "content": [{"type": "text", "text": "hi"}]},
            {"role": "chatbot", "content": [],
             "tool_calls": [{"id": "c", "name": "f", "parameters": json.dumps(nested(n))}]},
            {"role": "tool", "tool_call_id": "c", "content": [{"type": "document", "document": nested(n - 5)}]},
        ],
        "documents": [nested(n - 2)],
        "available_tools": [{"name": "f", "description": "d", "parameters": nested(n - 3)}],
        "additional_template_fields": {"deep": nested(n - 2)},
    })


@pytest.mark.parametrize("name", TEMPLATES)
def test_the_deepest_accepted_config_renders_and_one_level_more_is_refused(name):
    render, selection = TEMPLATES[name]
    assert render(deep_config(selection, 0)).startswith("<BOS_TOKEN>")
    with pytest.raises(ValueError) as refused:
        render(deep_config(selection, 1))
    assert str(refused.value).startswith("Invalid config: ")
    assert f"nesting deeper than {BOUND} levels" in str(refused.value)


CHILD = textwrap.dedent("""
    import json, sys, threading
    sys.path[:0] = json.loads(sys.argv[1])
    import test_render_depth as t
    render, selection = t.TEMPLATES[sys.argv[2]]
    config = t.deep_config(selection, 0)
    out = []
    def run():
        try:
            out.append("prompt " + render(config)[:11])
        except ValueError as error:
            out.append("error " + str(error))
    threading.stack_size(int(sys.argv[3]) * 1024)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    print(out[0])
""")


@pytest.mark.parametrize("kib", [128, 256, 1024])
@pytest.mark.parametrize("name", TEMPLATES)
def test_deep_configs_on_small_stacks_render_or_fail_cleanly(name, kib):
    paths = [os.path.dirname(__file__)] + sys.path
    child = subprocess.run([sys.executable, "-c", CHILD, json.dumps(paths), name, str(kib)],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr[-2000:]
    result = child.stdout.strip()
    # Under the address sanitizer (preloaded) frames are larger: there a clear error is all we ask.
    if kib >= 1024 and "asan" not in os.environ.get("LD_PRELOAD", ""):
        assert result == "prompt <BOS_TOKEN>"
    elif not result.startswith("prompt "):
        assert result.startswith("error ") and (
            "too deep" in result or "maximum recursion depth exceeded" in result), result
