"""The built-in templates read from the context only the keys of their format: every name they define or
set for themselves (blocks, macros, switches, helpers) is theirs, so a caller field of that name changes
no built-in prompt."""

import re
from pathlib import Path

import pytest

from orvane_tavrin import render_vrn3, render_vrn4, render_vrn5

SOURCES = Path(__file__).resolve().parents[2] / "src" / "templating"

JINJA_NAMES = [
    r"\{%[-+]?\s*set\s+(\w+)",
    r"\{%[-+]?\s*macro\s+(\w+)",
    r"\{%[-+]?\s*for\s+(\w+(?:\s*,\s*\w+)*)\s+in\b",
]
LIQUID_NAMES = [r"\{%-?\s*(?:assign|capture)\s+(\w+)", r"\{%-?\s*for\s+(\w+)\s+in\b"]


def macro_parameters(source):
    for parameters in re.findall(r"\{%[-+]?\s*macro\s+\w+\(([^)]*)\)", source):
        yield from (parameter.split("=")[0].strip() for parameter in parameters.split(",") if parameter.strip())


def names_the_templates_set():
    names = set()
    for path in sorted([*(SOURCES / "templates").rglob("*"), *(SOURCES / "prose").rglob("*")]):
        if not path.is_file():
            continue
        source = path.read_text()
        # Prose is spliced into templates of both engines.
        patterns = {".liquid": LIQUID_NAMES, ".txt": LIQUID_NAMES + JINJA_NAMES}.get(path.suffix, JINJA_NAMES)
        for pattern in patterns:
            for found in re.findall(pattern, source):
                names.update(name.strip() for name in found.split(","))
        names.update(macro_parameters(source))
    return sorted(names)


NAMES = names_the_templates_set()


def test_the_names_are_found():
    # Guards the collection itself: a change of the sources' syntax must not empty the table below.
    for name in ("default_platform_instruction", "param_values", "render_quix_value", "tool_msg", "following_index",
                 "document_turn", "has_tools_or_documents", "previous_type"):
        assert name in NAMES


def message(role, *content, **extra):
    return {"role": role, "content": list(content), **extra}


def text(value):
    return {"type": "text", "text": value}


# Every kind of turn: thinking, an image, a call with nested and list arguments and its result, an answer.
CONVERSATION = [
    message("system", text("Be brief.")),
    message("user", text("Weather in <Paris> & \"Rome\"?"), {"type": "image", "image": {"template_placeholder": ""}}),
    message("chatbot", {"type": "thinking", "thinking": "Look it up."}, text("Checking."),
            tool_calls=[{"id": "w1", "name": "weather",
                         "parameters": '{"city": "Paris", "days": [1, 2], "opts": {"unit": "C", "x": null}}'}]),
    message("tool", text("18 C"), tool_call_id="w1"),
    message("chatbot", {"type": "thinking", "thinking": "Answer."}, text("It is 18 C."), text("Enjoy.")),
    message("user", text("Thanks")),
]
TOOL = {"name": "weather", "description": "Gets the weather.",
        "parameters": {"type": "object", "properties": {"city": {"type": "string"}}}}
RICH = {"messages": CONVERSATION, "available_tools": [TOOL], "documents": [{"title": "T", "text": "D"}, {"data": "x"}],
        "dev_instruction": "Stay polite.", "json_mode": True, "json_schema": '{"type": "object"}'}
PLAIN = {"messages": [message("user", text("Hi")), message("chatbot", text("Hello"))], "reasoning_type": "disabled"}

# The caller fields each family of built-in Jinja templates reads by design.
VRN4_CALLER_FIELDS = {"skip_thinking"}

PROMPTS = [
    ("vrn3 liquid", render_vrn3, {}, set()),
    ("vrn4 liquid", render_vrn4, {}, set()),
    *((template_id, render_vrn3, {"use_jinja": True, "template_id": template_id}, set())
      for template_id in ("vrn3-v1", "vrn3-v2", "vrn3-v3")),
    *((template_id, render_vrn4, {"use_jinja": True, "template_id": template_id}, VRN4_CALLER_FIELDS)
      for template_id in ("vrn4-v1", "vrn4-v2", "vrn4-hf")),
    *((template_id, render_vrn5, {"template_id": template_id}, VRN4_CALLER_FIELDS)
      for template_id in ("vrn5", "vrn5-no-escape", "vrn5-nested-xml")),
]
CONFIGURATIONS = [
    ("rich", RICH, {"safety_mode": "strict", "citation_quality": "off"}, {"grounding": "enabled"}),
    ("plain", PLAIN, {"skip_preamble": True}, {"grounding": "disabled"}),
]


@pytest.mark.parametrize("render, selection, caller_fields", [case[1:] for case in PROMPTS], ids=[c[0] for c in PROMPTS])
@pytest.mark.parametrize("config, vrn3_only, vrn4_only", [case[1:] for case in CONFIGURATIONS],
                         ids=[case[0] for case in CONFIGURATIONS])
def test_a_caller_field_named_like_a_template_name_changes_nothing(render, selection, caller_fields, config,
                                                                   vrn3_only, vrn4_only):
    config = {**config, **selection, **(vrn3_only if render is render_vrn3 else vrn4_only)}
    expected = render(config)
    for name in NAMES:
        if name in caller_fields:
            continue
        for value in ("INJECTED", True):
            assert render({**config, "additional_template_fields": {name: value}}) == expected, (name, value)
