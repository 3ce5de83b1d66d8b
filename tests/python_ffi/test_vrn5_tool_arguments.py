"""Tool-call arguments that are not a JSON object: the quix markup of the built-in Vorn 5 templates holds
named parameters only, so they refuse such arguments rather than drop them; Vorn 3 and 4 print them."""

import pytest

from orvane_tavrin import render_vrn3, render_vrn4, render_vrn5

VRN5_IDS = ("vrn5", "vrn5-no-escape", "vrn5-nested-xml")
NOT_OBJECTS = ("[1, 2]", '"just a string"', "42", "null", "true")


def config(*parameters, name="calc", documents=()):
    calls = [{"id": f"c{i}", "name": name, "parameters": text} for i, text in enumerate(parameters)]
    return {"messages": [{"role": "user", "content": [{"type": "text", "text": "Add"}]},
                         {"role": "chatbot", "content": [], "tool_calls": calls}],
            "documents": list(documents)}


def refusal(index, name):
    return (f'Render error: Template validation error: tool call {index} ("{name}"): '
            "Vorn 5 tool-call arguments must be a JSON object")


# (id, configuration, error): the call is named by the index the prompt gives it, and its name as JSON.
REFUSED = [
    *((f"{text} alone", config(text), refusal(0, "calc")) for text in NOT_OBJECTS),
    ("the second call", config("{}", "[1]"), refusal(1, "calc")),
    ("after the documents' call 0", config("[1]", documents=[{"text": "d"}]), refusal(1, "calc")),
    ("a name that needs escaping", config("7", name='a"b\\c'), refusal(0, 'a\\"b\\\\c')),
]


@pytest.mark.parametrize("template_id", VRN5_IDS)
@pytest.mark.parametrize("configuration, error", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_vorn_5_refuses_arguments_that_are_not_an_object(template_id, configuration, error):
    with pytest.raises(ValueError) as caught:
        render_vrn5({**configuration, "template_id": template_id})
    assert str(caught.value) == error


def test_the_default_vorn_5_template_refuses_them_too():
    with pytest.raises(ValueError, match="Vorn 5 tool-call arguments must be a JSON object"):
        render_vrn5(config("[1, 2]"))


@pytest.mark.parametrize("template_id", VRN5_IDS)
def test_object_arguments_still_render(template_id):
    prompt = render_vrn5({**config('{"a": 1}', "{}"), "template_id": template_id})
    assert '<quix:tool_call id="0" name="calc">' in prompt and '<quix:tool_call id="1" name="calc"></quix:tool_call>' in prompt


def test_a_callers_own_template_sees_the_arguments():
    template = "{% for m in messages %}{% for c in m.tool_calls %}{{ c.function.arguments|tojson }}{% endfor %}{% endfor %}"
    assert render_vrn5({**config("[1, 2]"), "template_jinja": template}) == "[1, 2]"


# (id, render, selection): every Vorn 3 and Vorn 4 prompt, Liquid and Jinja.
EARLIER = [
    ("vrn3 liquid", render_vrn3, {}),
    ("vrn4 liquid", render_vrn4, {}),
    *((template_id, render_vrn3, {"use_jinja": True, "template_id": template_id})
      for template_id in ("vrn3-v1", "vrn3-v2", "vrn3-v3")),
    *((template_id, render_vrn4, {"use_jinja": True, "template_id": template_id})
      for template_id in ("vrn4-v1", "vrn4-v2", "vrn4-hf")),
]


@pytest.mark.parametrize("render, selection", [case[1:] for case in EARLIER], ids=[case[0] for case in EARLIER])
def test_vorn_3_and_4_print_them(render, selection):
    for text, printed in (("[1, 2]", "[1, 2]"), ('"just a string"', '"just a string"'), ("42", "42")):
        assert f'"tool_name": "calc", "parameters": {printed}}}' in render({**config(text), **selection})
