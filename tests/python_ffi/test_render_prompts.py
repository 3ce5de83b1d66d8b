"""Rendering through the module functions: prompts, the reader's faults and the renderer's errors."""

import pytest

from orvane_tavrin import render_vrn3, render_vrn4, render_vrn5

HI = {"role": "user", "content": [{"type": "text", "text": "Hi"}]}
TOOL = {
    "name": "lookup",
    "description": "Finds facts.",
    "parameters": {"type": "object", "properties": {"q": {"type": "string"}}, "required": ["q"]},
}
DOCUMENT = {"title": "Peaks", "text": "The tallest peak is Mount Vorn."}

VRN3_KEYS = (
    "`messages`, `template_id`, `template`, `template_jinja`, `use_jinja`, `dev_instruction`, `documents`, "
    "`available_tools`, `safety_mode`, `citation_quality`, `reasoning_type`, `skip_preamble`, `response_prefix`, "
    "`json_schema`, `json_mode`, `additional_template_fields`, `escaped_special_tokens`"
)
VRN4_KEYS = (
    "`messages`, `template_id`, `template`, `template_jinja`, `use_jinja`, `dev_instruction`, "
    "`platform_instruction`, `documents`, `available_tools`, `grounding`, `reasoning_type`, `response_prefix`, "
    "`json_schema`, `json_mode`, `additional_template_fields`, `escaped_special_tokens`"
)


@pytest.mark.parametrize("render", [render_vrn3, render_vrn4, render_vrn5])
def test_a_conversation_with_a_tool_and_a_document(render):
    prompt = render({"messages": [HI], "available_tools": [TOOL], "documents": [DOCUMENT]})
    assert isinstance(prompt, str)
    for text in ("Hi", "lookup", "Finds facts.", "Mount Vorn"):
        assert text in prompt
    assert render(config={"messages": [HI], "available_tools": [TOOL], "documents": [DOCUMENT]}) == prompt


@pytest.mark.parametrize("render", [render_vrn3, render_vrn4, render_vrn5])
def test_the_empty_dict_is_the_default_configuration(render):
    assert render(config={}) == render({"messages": []})
    assert render({}) != render({"messages": [HI]})


def test_the_prompt_comes_back_exactly():
    template = "[{{ a }}]\x00é\n"
    config = {"template": template, "additional_template_fields": {"a": "\x00\U0001f600"}}
    assert render_vrn3(config) == "[\x00\U0001f600]\x00é\n"
    assert render_vrn4(config) == "[\x00\U0001f600]\x00é\n"


# (id, config, prompt): text that a template builds from string escapes or decoded bytes is UTF-8,
# with U+FFFD for what UTF-8 cannot hold.
BUILT_TEXT = [
    ("surrogate pair escape", {"use_jinja": True, "template_jinja": '{{ "\\ud83d\\ude00" }}'}, "\U0001f600"),
    ("lone surrogate escape", {"use_jinja": True, "template_jinja": '{{ "a\\ud800" }}'}, "a\ufffd"),
    ("low surrogate first", {"use_jinja": True, "template_jinja": '{{ "\\udc00\\ud800" }}'}, "\ufffd\ufffd"),
    ("url_decode of a stray byte", {"template": "{{ '%FF' | url_decode }}"}, "\ufffd"),
    ("url_decode of a cut character", {"template": "{{ '%E2%82A' | url_decode }}"}, "\ufffdA"),
    ("url_decode of an encoded surrogate", {"template": "{{ '%ED%A0%80' | url_decode }}"}, "\ufffd" * 3),
    ("base64_decode", {"template": "{{ '/w==' | base64_decode }}"}, "\ufffd"),
]


@pytest.mark.parametrize("render", [render_vrn3, render_vrn4])
@pytest.mark.parametrize("config, prompt", [case[1:] for case in BUILT_TEXT], ids=[case[0] for case in BUILT_TEXT])
def test_text_a_template_builds_is_utf8(render, config, prompt):
    assert render(config) == prompt


# (template, prompt): the blanks before a block tag or comment go when nothing but them stands
# between it and the start of its line or the end of the previous tag.
LSTRIP_BLOCKS = [
    ("{% if true %}  {% if true %}x{% endif %}{% endif %}", "x"),
    ("{# note #}\t {% if true %}x{% endif %}", "x"),
    ("{{ 'a' }}  {% if true %}b{% endif %}", "ab"),
    ("{{ 'a' }} {# note #}b", "ab"),
    ("a\n \t{% if true %}b{% endif %}", "a\nb"),
    ("a\r\n  {% if true %}b{% endif %}\r\n", "a\nb"),
    ("{{ 'a' }} b {% if true %}c{% endif %}", "a b c"),
    ("{{ 'a' }}  {{ 'b' }}", "a  b"),
    ("{{ 'a' }}  {%+ if true %}b{% endif %}", "a  b"),
]


@pytest.mark.parametrize("template, prompt", LSTRIP_BLOCKS)
def test_lstrip_blocks_counts_the_end_of_the_previous_tag(template, prompt):
    assert render_vrn4({"use_jinja": True, "template_jinja": template}) == prompt
    assert render_vrn5({"template_jinja": template}) == prompt


# (id, call, message after "Invalid config: ")
READ_FAULTS = [
    ("vorn 3 reader refuses grounding", lambda: render_vrn3({"grounding": "enabled"}),
     "grounding: unknown field `grounding`, expected one of " + VRN3_KEYS),
    ("vorn 5 reads with the vorn 4 reader", lambda: render_vrn5({"safety_mode": "none"}),
     "safety_mode: unknown field `safety_mode`, expected one of " + VRN4_KEYS),
    ("integer for a boolean", lambda: render_vrn4({"use_jinja": 1}),
     "use_jinja: invalid type: integer `1`, expected a boolean"),
    ("NaN became null", lambda: render_vrn4({"json_mode": float("nan")}),
     "json_mode: invalid type: null, expected a boolean"),
    ("schema given as a dict", lambda: render_vrn4({"json_schema": {"type": "object"}}),
     "json_schema: invalid type: map, expected a string"),
    ("path into the messages", lambda: render_vrn3({"messages": [HI, {"role": "user", "content": [{}]}]}),
     "messages[1].content[0]: missing field `type`"),
    ("document that is no object", lambda: render_vrn4({"documents": [{}, {}, "x"]}),
     'documents[2]: invalid type: string "x", expected a map'),
]


@pytest.mark.parametrize("call, message", [case[1:] for case in READ_FAULTS], ids=[case[0] for case in READ_FAULTS])
def test_faults_of_the_reader(call, message):
    with pytest.raises(ValueError) as caught:
        call()
    assert type(caught.value) is ValueError
    assert str(caught.value) == "Invalid config: " + message


VALIDATION = "Render error: Template validation error: "
PARSING = "Render error: Template parsing error: "

# (id, call, message after the prefix; a message ending in "..." is a prefix)
RENDER_ERRORS = [
    ("unknown vorn 4 template id", lambda: render_vrn4({"use_jinja": True, "template_id": "vrn5"}),
     VALIDATION + "unknown template id: vrn5"),
    ("vorn 4 id given to vorn 5", lambda: render_vrn5({"template_id": "vrn4-v1"}),
     VALIDATION + "unknown template id: vrn4-v1"),
    ("vorn 5 refuses a Liquid template", lambda: render_vrn5({"template": "{{ x }}"}),
     VALIDATION + "VRN5 does not support liquid templates; use template_jinja or template_id instead"),
    ("multipart in vorn 3", lambda: render_vrn3(
        {"messages": [{"role": "user", "content": [{"type": "multipart", "multipart": []}]}]}),
     VALIDATION + "multipart content type is not supported for vorn 3"),
    ("Liquid template that does not parse", lambda: render_vrn3({"template": "{% if %}"}), PARSING + "..."),
    ("Jinja template that does not parse", lambda: render_vrn4({"use_jinja": True, "template_jinja": "{% for %}"}),
     PARSING + "..."),
    ("integer beyond the Liquid engine", lambda: render_vrn4(
        {"additional_template_fields": {"n": 2**64 - 1}}), PARSING + "..."),
    ("tojson with an argument", lambda: render_vrn5({"template_jinja": "{{ 1 | tojson(2) }}"}), PARSING + "..."),
    # Messages that quote U+0000 arrive whole.
    ("Jinja error quoting U+0000", lambda: render_vrn4(
        {"use_jinja": True, "template_jinja": "{{ x|map(x) }}", "additional_template_fields": {"x": "a\0b"}}),
     PARSING + "chat_template.jinja:1: No filter named 'a\0b'."),
    ("Liquid error quoting U+0000", lambda: render_vrn3(
        {"template": "{{ x | map: p }}", "additional_template_fields": {"x": [[1]], "p": "a\0b"}}),
     PARSING + "Liquid error (line 1): cannot select the property 'a\0b'"),
]


@pytest.mark.parametrize("call, message", [case[1:] for case in RENDER_ERRORS], ids=[case[0] for case in RENDER_ERRORS])
def test_errors_of_the_renderer(call, message):
    with pytest.raises(ValueError) as caught:
        call()
    assert type(caught.value) is ValueError
    if message.endswith("..."):
        assert str(caught.value).startswith(message[:-3])
    else:
        assert str(caught.value) == message


def test_huge_strings_render_or_fail_cleanly():
    big = "x" * (8 << 20)
    assert big in render_vrn4({"messages": [{"role": "user", "content": [{"type": "text", "text": big}]}]})
    # Past the engine's output bound: a render error, not a crash.
    huge = "y" * (65 << 20)
    with pytest.raises(ValueError) as caught:
        render_vrn4({"messages": [{"role": "user", "content": [{"type": "text", "text": huge}]}]})
    assert str(caught.value).startswith("Render error: ")
