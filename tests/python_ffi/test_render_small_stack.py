"""A configuration nested deep, converted on a thread with a small stack, ends in a clear error or a
prompt, never a crash. Each case runs in a child process, so that a crash fails only its test."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import sys
    import threading

    from orvane_tavrin import render_vrn4

    class Config(dict):
        pass

    class Seq(list):
        pass

    WRAPS = {{"list": lambda v: [v], "dict": lambda v: {{"k": v}}, "tuple": lambda v: (v,),
             "list subclass": lambda v: Seq([v]), "dict subclass": lambda v: Config(k=v)}}

    value = 1
    for _ in range({depth}):
        value = WRAPS[{wrap!r}](value)
    # Taken whole by the reader in place, then copied whole when the unknown key fails the reading.
    config = {{"additional_template_fields": {{"v": value}}, "unknown": 1}}
    if {subclass}:
        config = Config(config)
    outcome = []

    def run():
        try:
            render_vrn4(config)
            outcome.append("prompt")
        except ValueError as error:
            outcome.append(str(error))

    threading.stack_size({stack})
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    print(outcome[0])
    """
)


@pytest.mark.parametrize("wrap", ["list", "dict", "tuple", "list subclass", "dict subclass"])
@pytest.mark.parametrize("subclass", [False, True], ids=["dict", "dict subclass"])
@pytest.mark.parametrize("stack", [128 * 1024, 256 * 1024])
def test_a_deep_document_on_a_small_stack_ends_in_a_clear_error(wrap, subclass, stack):
    code = CHILD.format(depth=500, wrap=wrap, subclass=subclass, stack=stack)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("Invalid config: "), run.stdout
    # A nesting bound is named only when the document passes it; a short stack is named as such.
    bound = re.search(r"nesting deeper than (\d+) levels", run.stdout)
    assert bound is None or int(bound.group(1)) < 500, run.stdout
