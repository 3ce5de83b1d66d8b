"""What Python values become in the configuration's JSON value, seen through the configuration reader and
through a template that prints a value with tojson."""

import collections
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


class Backwards(dict):
    """A dict subclass that iterates over its keys last first."""

    def __iter__(self):
        return reversed(dict.keys(self))


class Twice(dict):
    """A dict subclass that yields its first key again at the end."""

    def __iter__(self):
        keys = list(dict.keys(self))
        return iter(keys + keys[:1])


def moved_to_end(mapping, key):
    mapping.move_to_end(key)
    return mapping


# (id, Python value, tojson text): an exact dict is read in its storage order, a subclass in its own.
ORDERS = [
    ("exact dict", {"b": 1, "a": 2}, '{"b": 1, "a": 2}'),
    ("OrderedDict after move_to_end", moved_to_end(collections.OrderedDict(a=1, b=2, c=3), "a"),
     '{"b": 2, "c": 3, "a": 1}'),
    ("subclass with its own __iter__", Backwards(a=1, b=2, c=3), '{"c": 3, "b": 2, "a": 1}'),
    ("subclass inside an exact dict and a list", {"x": [Backwards(p=1, q={"s": 2, "r": 3})]},
     '{"x": [{"q": {"s": 2, "r": 3}, "p": 1}]}'),
]


@pytest.mark.parametrize("value, text", [case[1:] for case in ORDERS], ids=[case[0] for case in ORDERS])
def test_a_dict_subclass_converts_in_its_iteration_order(value, text):
    assert printed(value) == text


def test_the_configuration_dict_subclass_is_read_in_its_iteration_order():
    # The first key the reader meets is the one it reports.
    with pytest.raises(ValueError) as caught:
        render_vrn4(Backwards(first_unknown=1, last_unknown=2))
    assert str(caught.value).startswith("Invalid config: last_unknown: unknown field")


# (id, Python value, tojson text): a key yielded twice keeps its first place and its last value.
REPEATS = [
    ("str subclass keys of one text", {Key("a"): 1, "b": 2, Key("a"): 3}, '{"a": 3, "b": 2}'),
    ("str key then a str subclass key", {"a": 1, Key("a"): [2]}, '{"a": [2]}'),
    ("mapping object", Fields(("a", 1), ("b", 2), ("a", 3)), '{"a": 3, "b": 2}'),
    ("dict subclass iterating a key twice", Twice(a=1, b=2), '{"a": 1, "b": 2}'),
    ("nested", [{"k": {Key("x"): None, Key("x"): {Key("y"): 1, Key("y"): 2}}}], '[{"k": {"x": {"y": 2}}}]'),
]


@pytest.mark.parametrize("value, text", [case[1:] for case in REPEATS], ids=[case[0] for case in REPEATS])
def test_a_key_yielded_twice_keeps_its_first_place_and_last_value(value, text):
    assert printed(value) == text


HI = [{"type": "text", "text": "Hi"}]


# (id, configuration repeating a key, the same configuration without the repeat)
REPEATED_FIELDS = [
    ("configuration field", {Key("json_mode"): True, Key("json_mode"): False}, {"json_mode": False}),
    ("record field", {"messages": [{Key("role"): "system", "content": HI, Key("role"): "user"}]},
     {"messages": [{"role": "user", "content": HI}]}),
    ("mapping object record", {"messages": [Fields(("role", "user"), ("content", HI), ("role", "user"))]},
     {"messages": [{"role": "user", "content": HI}]}),
]


@pytest.mark.parametrize("config, same", [case[1:] for case in REPEATED_FIELDS],
                         ids=[case[0] for case in REPEATED_FIELDS])
def test_a_record_field_yielded_twice_is_no_duplicate(config, same):
    assert render_vrn3(config) == render_vrn3(same)


def test_mapping_proxy_and_dict_subclass_inside_a_configuration():
    class Config(dict):
        pass

    message = types.MappingProxyType({"role": "user", "content": (Fields(("type", "text"), ("text", "Hi")),)})
    assert render_vrn3(Config(messages=[message])) == render_vrn3(
        {"messages": [{"role": "user", "content": [{"type": "text", "text": "Hi"}]}]}
    )
