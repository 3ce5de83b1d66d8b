"""The render functions' argument checks and the failures of converting a configuration to JSON."""

import collections.abc
import copy
import inspect
import types

import pytest

import orvane_tavrin
from orvane_tavrin import render_vrn3, render_vrn4, render_vrn5

RENDERERS = [render_vrn3, render_vrn4, render_vrn5]


class Outer:
    class Inner:
        pass


class BadStr(Exception):
    def __str__(self):
        raise RuntimeError("no text")


class Items(collections.abc.Sequence):
    """A sequence object that is neither a list nor a tuple; `fail` runs on every element access."""

    def __init__(self, *items, fail=None, length=None):
        self.items = items
        self.fail = fail
        self.length = length

    # The stored exceptions are raised again and again: each raise starts a fresh traceback.
    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length.with_traceback(None)
        return len(self.items) if self.length is None else self.length

    def __getitem__(self, index):
        if self.fail is not None:
            raise self.fail.with_traceback(None)
        return self.items[index]


class Fields(collections.abc.Mapping):
    """A mapping object that is not a dict; its keys come out in the order given, repeats included."""

    def __init__(self, *pairs, fail=None):
        self.pairs = pairs
        self.fail = fail

    def __getitem__(self, key):
        if self.fail is not None:
            raise self.fail.with_traceback(None)
        return dict(self.pairs)[key]

    def __iter__(self):
        return iter([key for key, _ in self.pairs])

    def __len__(self):
        return len(self.pairs)

    def __repr__(self):
        return f"Fields{self.pairs!r}"


def in_fields(value):
    """A configuration that carries `value` where any JSON value is welcome."""
    return {"additional_template_fields": {"value": value}}


def self_containing_list():
    items = [1]
    items.append({"again": items})
    return items


def self_containing_dict():
    fields = {}
    fields["inner"] = [fields]
    return fields


def self_returning_sequence():
    class Loop(collections.abc.Sequence):
        def __len__(self):
            return 1

        def __getitem__(self, index):
            return self

    return Loop()


def nested_lists(levels):
    value = []
    for _ in range(levels - 1):
        value = [value]
    return value


DEEP = 100_000
NESTING = "nesting deeper than 400 levels"
CIRCULAR = "circular reference: a list, dict or other container contains itself"
BYTES = "invalid type: byte array, expected any valid JSON value"


# (id, config, message after "Invalid config: "; a message ending in "..." is a prefix)
CONVERSION_FAILURES = [
    ("int key at the top", {1: "a"}, "unexpected type: 'int' object cannot be converted to 'str'"),
    ("tuple key inside", in_fields({("a",): 1}), "unexpected type: 'tuple' object cannot be converted to 'str'"),
    ("None key of a mapping object", in_fields(types.MappingProxyType({None: 1})),
     "unexpected type: 'NoneType' object cannot be converted to 'str'"),
    ("bytes", in_fields(b"x"), BYTES),
    ("bytearray in a list", in_fields([1, bytearray(b"x")]), BYTES),
    ("bytes in a set", in_fields({b"x"}), BYTES),
    ("bytes in a sequence object", in_fields(Items(b"x")), BYTES),
    ("object", in_fields(object()), "unsupported type object"),
    ("nested class", in_fields(Outer.Inner()), "unsupported type Outer.Inner"),
    ("generator", in_fields(x for x in [1]), "unsupported type generator"),
    ("dict view", in_fields({}.keys()), "unsupported type dict_keys"),
    ("complex", in_fields(1j), "unsupported type complex"),
    ("2^64", in_fields(2**64), "JSON number out of range"),
    ("-2^63 - 1", in_fields(-(2**63) - 1), "JSON number out of range"),
    ("2^128 - 1", in_fields(2**128 - 1), "JSON number out of range"),
    ("-2^127", in_fields(-(2**127)), "JSON number out of range"),
    ("2^128", in_fields(2**128), "OverflowError: ..."),
    ("-2^127 - 1", in_fields(-(2**127) - 1), "OverflowError: ..."),
    ("2^200", in_fields(2**200), "OverflowError: ..."),
    ("lone surrogate value", in_fields("a\ud800"), "UnicodeEncodeError: 'utf-8' codec can't encode ..."),
    ("lone surrogate key", in_fields({"\udc80": 1}), "UnicodeEncodeError: 'utf-8' codec can't encode ..."),
    ("element access fails", in_fields(Items(1, fail=KeyError("k"))), "KeyError: 'k'"),
    ("length fails", in_fields(Items(length=RuntimeError("no length"))), "RuntimeError: no length"),
    ("negative length", in_fields(Items(length=-1)), "ValueError: __len__() should return >= 0"),
    ("length that lies", in_fields(Items("a", length=2)), "IndexError: tuple index out of range"),
    ("mapping value access fails", in_fields(Fields(("k", 1), fail=LookupError("gone"))), "LookupError: gone"),
    ("exception without a text", in_fields(Items(1, fail=BadStr())), "BadStr: <exception str() failed>"),
    ("first failure in order", in_fields([b"x", object()]), BYTES),
    ("first failure in key order", {"b": object(), "a": b"x"}, "unsupported type object"),
    # The whole dict is converted before it is read: an unknown key after a bad value is not reported.
    ("conversion before reading", {"no_such_key": 1, "messages": [object()]}, "unsupported type object"),
    ("list that contains itself", in_fields(self_containing_list()), CIRCULAR),
    ("dict that contains itself", in_fields(self_containing_dict()), CIRCULAR),
    ("sequence object that returns itself", in_fields(self_returning_sequence()), CIRCULAR),
    ("100,000 nested lists", in_fields(nested_lists(DEEP)), NESTING),
    ("just past the bound", in_fields(nested_lists(399)), NESTING),
]


@pytest.mark.parametrize("render", RENDERERS)
@pytest.mark.parametrize(
    "config, message", [case[1:] for case in CONVERSION_FAILURES], ids=[case[0] for case in CONVERSION_FAILURES]
)
def test_conversion_failures(render, config, message):
    with pytest.raises(ValueError) as caught:
        render(config)
    assert type(caught.value) is ValueError
    text = str(caught.value)
    if message.endswith("..."):
        assert text.startswith("Invalid config: " + message[:-3])
    else:
        assert text == "Invalid config: " + message


def test_nesting_up_to_the_bound_is_converted():
    # The config dict, the fields dict and 398 lists: 400 levels. What follows the conversion may
    # refuse such depth, but not as a faulty configuration.
    try:
        render_vrn4(in_fields(nested_lists(398)))
    except ValueError as error:
        assert not str(error).startswith("Invalid config: ")


def test_shared_values_that_do_not_contain_themselves_are_accepted():
    shared = [1, {"a": 2}]
    try:
        render_vrn4({"additional_template_fields": {"x": shared, "y": [shared, shared]}})
    except ValueError as error:
        assert not str(error).startswith("Invalid config: ")


def call_cases(name, render):
    q = name + "()"
    return [
        (f"{name}: missing", lambda: render(), f"{q} missing 1 required positional argument: 'config'"),
        (f"{name}: too many", lambda: render({}, {}), f"{q} takes 1 positional arguments but 2 were given"),
        (f"{name}: multiple values", lambda: render({}, config={}), f"{q} got multiple values for argument 'config'"),
        (f"{name}: unexpected keyword", lambda: render(cfg={}), f"{q} got an unexpected keyword argument 'cfg'"),
        (f"{name}: keyword besides", lambda: render({}, x=1), f"{q} got an unexpected keyword argument 'x'"),
        (f"{name}: list", lambda: render([]), "argument 'config': 'list' object cannot be converted to 'dict'"),
        (f"{name}: None", lambda: render(config=None),
         "argument 'config': 'NoneType' object cannot be converted to 'dict'"),
        (f"{name}: mapping proxy", lambda: render(types.MappingProxyType({})),
         "argument 'config': 'mappingproxy' object cannot be converted to 'dict'"),
        (f"{name}: mapping object", lambda: render(Fields()),
         "argument 'config': 'Fields' object cannot be converted to 'dict'"),
    ]


CALL_CASES = [case for render in RENDERERS for case in call_cases(render.__name__, render)]


@pytest.mark.parametrize("call, message", [case[1:] for case in CALL_CASES], ids=[case[0] for case in CALL_CASES])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert type(caught.value) is TypeError
    assert str(caught.value) == message


def test_refused_config_type_is_the_cause_of_the_argument_error():
    with pytest.raises(TypeError) as caught:
        render_vrn5(())
    assert type(caught.value.__cause__) is TypeError
    assert str(caught.value.__cause__) == "'tuple' object cannot be converted to 'dict'"


@pytest.mark.parametrize("error", [KeyboardInterrupt(), SystemExit(3)], ids=["KeyboardInterrupt", "SystemExit"])
def test_interrupts_during_the_conversion_pass_unchanged(error):
    with pytest.raises(type(error)) as caught:
        render_vrn4(in_fields(Items(1, fail=error)))
    assert caught.value is error


def test_the_callers_config_is_never_changed():
    fields = Fields(("k", [1, {"b": 2}]))
    config = {
        "messages": [{"role": "user", "content": [{"type": "text", "text": "Hi"}]}],
        "additional_template_fields": {"z": (1, 2), "a": {3}, "f": fields, "r": range(2), "nan": float("nan")},
        "escaped_special_tokens": {"b": "B", "a": "A"},
    }
    before = copy.deepcopy(config)
    for render in RENDERERS:
        for extra in ({}, {"bad": object()}, {"unknown_key": 1}):
            try:
                render({**config, **extra} if extra else config)
            except ValueError:
                pass
            assert repr(config) == repr(before)
            assert list(config) == list(before)


def test_registration_signatures_and_docstrings():
    names = [name for name in vars(orvane_tavrin) if not name.startswith("__")]
    assert names[-3:] == ["render_vrn3", "render_vrn4", "render_vrn5"]
    for render in RENDERERS:
        assert str(inspect.signature(render)) == "(config)"
        doc = render.__doc__
        assert "\n# Arguments\n" in doc and "\n# Returns\n\nThe rendered prompt string.\n" in doc
        assert "\n# Example\n" in doc and f"{render.__name__}({{" in doc and '"text": "Hi"' in doc
        assert "400 levels" in doc and "contains itself" in doc
    assert render_vrn3.__doc__.startswith("Render a Vorn 3 format prompt.\n")
    assert render_vrn4.__doc__.startswith("Render a Vorn 4 format prompt.\n")
    assert render_vrn5.__doc__.startswith(
        "Render a Vorn 5 format prompt.\n\nVRN5 accepts the same configuration as VRN4 (see `render_vrn4`); the\n"
        "difference is the underlying Jinja template that is used.\n"
    )
    assert documented_keys(render_vrn3) == [
        "messages", "dev_instruction", "documents", "available_tools", "safety_mode", "citation_quality",
        "reasoning_type", "skip_preamble", "response_prefix", "json_schema", "json_mode",
        "additional_template_fields", "escaped_special_tokens",
    ]
    assert documented_keys(render_vrn4) == [
        "messages", "dev_instruction", "platform_instruction", "documents", "available_tools", "grounding",
        "response_prefix", "json_schema", "json_mode", "additional_template_fields", "escaped_special_tokens",
    ]
    assert "  - `skip_preamble`: Whether to skip the preamble section (default: false).\n" in render_vrn3.__doc__
    assert "  - `platform_instruction`: Platform instruction override.\n" in render_vrn4.__doc__


def documented_keys(render):
    return [line.split("`")[1] for line in render.__doc__.splitlines() if line.startswith("  - `")]
