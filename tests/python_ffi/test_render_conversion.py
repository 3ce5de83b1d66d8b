"""What Python values become in the configuration's JSON value, seen through the configuration reader and
through a template that prints a value with tojson."""

import collections.abc
import enum
import types

import pytest

from orvane_tavrin import render_vrn3, render_vrn4, render_vrn5


class Number(int):
    pass


class Color(enum.IntEnum):
    RED = 7


class Real(float):
    pass


class Text(str):
    pass


class Items(collections.abc.Sequence):
    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


class Fields(collections.abc.Mapping):
    """A mapping object that is not a dict; its keys come out in the order given, repeats included."""

    def __init__(self, *pairs):
        self.pairs = pairs

    def __getitem__(self, key):
        return dict(self.pairs)[key]

    def __iter__(self):
        return iter([key for key, _ in self.pairs])

    def __len__(self):
        return len(self.pairs)


class Key(str):
    """A str key that equals only itself, so that one dict can hold two keys of the same text."""

    __hash__ = object.__hash__

    def __eq__(self, other):
        return self is other


def found_as(value):
    """The reader's description of the JSON value that `value` became."""
    with pytest.raises(ValueError) as caught:
        render_vrn4({"template": value})
    prefix, found, suffix = "Invalid config: template: invalid type: ", str(caught.value), ", expected a borrowed string"
    assert found.startswith(prefix) and found.endswith(suffix)
    return found[len(prefix) : -len(suffix)]


# (id, Python value, the reader's description of the JSON value)
SCALARS = [
    ("None", None, "null"),
    ("True before int", True, "boolean `true`"),
    ("False", False, "boolean `false`"),
    ("int", 1, "integer `1`"),
    ("negative int", -5, "integer `-5`"),
    ("2^64 - 1", 2**64 - 1, "integer `18446744073709551615`"),
    ("-2^63", -(2**63), "integer `-9223372036854775808`"),
    ("int subclass", Number(12), "integer `12`"),
    ("int enum", Color.RED, "integer `7`"),
    ("float", 1.5, "floating point `1.5`"),
    ("whole float stays a float", 2.0, "floating point `2.0`"),
    ("float subclass", Real(0.25), "floating point `0.25`"),
    ("NaN", float("nan"), "null"),
    ("infinity", float("inf"), "null"),
    ("negative infinity", float("-inf"), "null"),
    ("list", [1], "sequence"),
    ("tuple", (1,), "sequence"),
    ("set", {1}, "sequence"),
    ("frozenset", frozenset(), "sequence"),
    ("range", range(3), "sequence"),
    ("sequence object", Items(1), "sequence"),
    ("dict", {"a": 1}, "map"),
    ("mapping proxy", types.MappingProxyType({"a": 1}), "map"),
    ("mapping object", Fields(("a", 1)), "map"),
]


@pytest.mark.parametrize("value, found", [case[1:] for case in SCALARS], ids=[case[0] for case in SCALARS])
def test_json_kind_of_each_python_value(value, found):
    assert found_as(value) == found


def printed(value, render=render_vrn4):
    """`value` as the Jinja tojson filter prints it from the template context."""
    config = {"use_jinja": True, "template_jinja": "{{ value | tojson }}", "additional_template_fields": {"value": value}}
    if render is render_vrn5:
        del config["use_jinja"]
    return render(config)


# (id, Python value, tojson text)
PRINTED = [
    ("nested containers", {"b": [1, (2, 3)], "a": {"c": None}}, '{"b": [1, [2, 3]], "a": {"c": null}}'),
    ("dict keeps insertion order", dict(z=1, a=2, m=3), '{"z": 1, "a": 2, "m": 3}'),
    ("range read by index", range(2, 5), "[2, 3, 4]"),
    ("sequence object read by index", Items("x", Items()), '["x", []]'),
    ("mapping object keeps its order", Fields(("z", 1), ("a", 2)), '{"z": 1, "a": 2}'),
    ("mapping proxy", types.MappingProxyType({"k": [True]}), '{"k": [true]}'),
    ("str subclass value and key", {Text("k"): Text("v")}, '{"k": "v"}'),
    ("non-ASCII and control text", "é\n\"", '"é\\n\\""'),
    ("NaN inside a list", [float("nan"), 0.5, float("-inf")], "[null, 0.5, null]"),
    ("int and float stay apart", [1, 1.0], "[1, 1.0]"),
]


@pytest.mark.parametrize("value, text", [case[1:] for case in PRINTED], ids=[case[0] for case in PRINTED])
def test_values_reach_the_template(value, text):
    assert printed(value) == text


def test_a_set_becomes_an_array_in_its_iteration_order():
    values = {"pear", "fig", "apple", "kiwi", "plum"}
    assert printed(values) == "[" + ", ".join(f'"{v}"' for v in values) + "]"


@pytest.mark.parametrize("render", [render_vrn4, render_vrn5])
def test_every_jinja_render_sees_the_converted_value(render):
    assert printed([(1, "a")], render) == '[[1, "a"]]'


def test_a_key_yielded_twice_is_a_duplicate_field():
    with pytest.raises(ValueError) as caught:
        render_vrn4({Key("json_mode"): True, Key("json_mode"): False})
    assert str(caught.value) == "Invalid config: duplicate field `json_mode`"
    message = Fields(("role", "user"), ("role", "user"))
    with pytest.raises(ValueError) as caught:
        render_vrn3({"messages": [message]})
    assert str(caught.value) == "Invalid config: messages[0]: duplicate field `role`"


def test_mapping_proxy_and_dict_subclass_inside_a_configuration():
    class Config(dict):
        pass

    message = types.MappingProxyType({"role": "user", "content": (Fields(("type", "text"), ("text", "Hi")),)})
    assert render_vrn3(Config(messages=[message])) == render_vrn3(
        {"messages": [{"role": "user", "content": [{"type": "text", "text": "Hi"}]}]}
    )
