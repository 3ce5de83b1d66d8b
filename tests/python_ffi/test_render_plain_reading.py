"""A configuration of plain dicts, lists and scalars is read in place; any other is copied into JSON
first. Both ways must give the same prompt or the same error, whatever the configuration holds."""

import copy
import random

import pytest

from orvane_tavrin import render_vrn3, render_vrn4, render_vrn5


class Config(dict):
    """A dict subclass: the configuration is then copied into JSON before it is read."""


def outcome(render, config):
    try:
        return "prompt", render(config)
    except ValueError as error:
        return type(error).__name__, str(error)


def assert_same_both_ways(render, config):
    assert outcome(render, config) == outcome(render, Config(copy.deepcopy(config)))


def text(value):
    return {"type": "text", "text": value}


CONVERSATION = {
    "messages": [
        {"role": "system", "content": [text("Be brief.")]},
        {"role": "user", "content": [text("Weather in Oslo? <|END|> é")]},
        {"role": "chatbot", "content": [{"type": "thinking", "thinking": "Look it up."}],
         "tool_calls": [{"id": "c1", "name": "weather", "parameters": '{"city": "Oslo", "days": 2}'}]},
        {"role": "tool", "tool_call_id": "c1", "content": [text('{"t": -3.5}'),
                                                           {"type": "document", "document": {"b": 1, "a": [2]}}]},
        ("chatbot", [text("It is cold.")], [], None,
         [{"start_index": 6, "end_index": 10, "text": "cold", "sources": [{"tool_call_index": 0,
                                                                           "tool_result_indices": [0]}],
           "is_thinking": False}]),
    ],
    "documents": [{"title": "A", "text": "x" * 40}, {"id": 3, "nested": {"k": [1.5, None, True]}}],
    "available_tools": [{"name": "weather", "description": "Forecast", "parameters": {"type": "object",
                                                                                     "properties": {}}}],
    "escaped_special_tokens": {"<|END|>": "<END>"},
    "additional_template_fields": {"n": 2**63, "m": -(2**63), "f": float("nan"), "t": (1, "a")},
    "json_mode": False,
    "response_prefix": "Answer:",
}

JINJA_IDS = {render_vrn3: ["vrn3-v1"], render_vrn4: ["vrn4-v1", "vrn4-hf"], render_vrn5: ["vrn5"]}


@pytest.mark.parametrize("render", [render_vrn3, render_vrn4, render_vrn5])
def test_a_whole_conversation_renders_alike(render):
    for template_id in JINJA_IDS[render]:
        config = dict(CONVERSATION, use_jinja=True, template_id=template_id)
        if render is render_vrn3:
            config["messages"] = config["messages"][:-1]  # Vorn 3 has no citations of this shape
        assert_same_both_ways(render, config)
    if render is not render_vrn5:
        assert_same_both_ways(render, dict(CONVERSATION))


# Values that no field of a configuration accepts everywhere, to be put in place of another value.
WRONG = [None, True, -1, 0, 2**64 - 1, 1.5, float("inf"), "", "x\n\u0085\"", [], [1], (), {}, {"a": 1}]


def paths(value, path=()):
    """Every position inside a value, as a path of keys and indices."""
    yield path
    if isinstance(value, dict):
        for key, item in value.items():
            yield from paths(item, path + (key,))
    elif isinstance(value, (list, tuple)):
        for index, item in enumerate(value):
            yield from paths(item, path + (index,))


def replaced(value, path, new):
    if not path:
        return new
    head, rest = path[0], path[1:]
    if isinstance(value, dict):
        out = dict(value)
        out[head] = replaced(value[head], rest, new)
        return out
    out = list(value)
    out[head] = replaced(value[head], rest, new)
    return tuple(out) if isinstance(value, tuple) else out


def test_faults_anywhere_are_reported_alike():
    rng = random.Random(7)
    base = dict(CONVERSATION)
    positions = list(paths(base))[1:]
    for _ in range(400):
        config = replaced(base, rng.choice(positions), rng.choice(WRONG))
        if rng.random() < 0.3:
            config = replaced(config, rng.choice(list(paths(config))[1:]), rng.choice(WRONG))
        render = rng.choice([render_vrn3, render_vrn4, render_vrn5])
        if render is render_vrn5 or rng.random() < 0.5:
            config = dict(config, use_jinja=True)
        assert_same_both_ways(render, config)


@pytest.mark.parametrize("value", [
    2**64, -(2**63) - 1, "\ud800", {1: "a"}, {"a": {2.5: 1}}, [1, object()],
], ids=["above 64 bits", "below 64 bits", "lone surrogate", "int key", "float key inside", "other type"])
def test_values_only_the_json_copy_takes_are_refused_alike(value):
    assert_same_both_ways(render_vrn4, {"additional_template_fields": {"v": value}})


def test_a_list_inside_itself_is_refused_alike():
    looped = []
    looped.append(looped)
    config = {"additional_template_fields": {"v": looped}}
    assert outcome(render_vrn4, config) == outcome(render_vrn4, Config(config))


def nested(depth, wrap):
    value = 1
    for _ in range(depth):
        value = wrap(value)
    return value


@pytest.mark.parametrize("wrap", [lambda v: [v], lambda v: {"k": v}, lambda v: (v,)], ids=["list", "dict", "tuple"])
def test_nesting_around_the_bound_is_judged_alike(wrap):
    # The configuration, the map or item around the value and the value itself count towards the bound.
    for depth in range(395, 401):
        document = {"type": "document", "document": {"d": nested(depth, wrap)}}
        for config in ({"additional_template_fields": {"v": nested(depth, wrap)}},
                       {"messages": [{"role": "tool", "tool_call_id": "a", "content": [document]}]}):
            assert outcome(render_vrn4, config) == outcome(render_vrn4, Config(config))  # too deep to deepcopy
