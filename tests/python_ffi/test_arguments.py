"""Binding of call arguments to parameters, the conversions of argument values and their errors."""

import collections.abc

import pytest

from orvane_tavrin import PyFilter, PyFilterOptions

OPTIONS = PyFilterOptions()
FILTER = PyFilter(OPTIONS)


class TypeErrorSubclass(TypeError):
    pass


class Raising(collections.abc.Sequence):
    """A sequence whose first element access raises the given exception."""

    def __init__(self, error):
        self.error = error

    def __len__(self):
        return 1

    def __getitem__(self, index):
        raise self.error


# (id, call, exception type, exact message; a message ending in "..." is a prefix)
CASES = [
    ("new: too many", lambda: PyFilterOptions(1), TypeError,
     "PyFilterOptions.__new__() takes 0 positional arguments but 1 was given"),
    ("new: unexpected keyword", lambda: PyFilterOptions(x=1), TypeError,
     "PyFilterOptions.__new__() got an unexpected keyword argument 'x'"),
    ("filter: missing", lambda: PyFilter(), TypeError,
     "PyFilter.__new__() missing 1 required positional argument: 'options'"),
    ("filter: too many", lambda: PyFilter(OPTIONS, OPTIONS), TypeError,
     "PyFilter.__new__() takes 1 positional arguments but 2 were given"),
    ("filter: multiple values", lambda: PyFilter(OPTIONS, options=OPTIONS), TypeError,
     "PyFilter.__new__() got multiple values for argument 'options'"),
    ("filter: unexpected keyword", lambda: PyFilter(options=OPTIONS, mode="x"), TypeError,
     "PyFilter.__new__() got an unexpected keyword argument 'mode'"),
    ("filter: options not options", lambda: PyFilter({}), TypeError,
     "argument 'options': 'dict' object cannot be converted to 'PyFilterOptions'"),
    ("filter: a filter as options", lambda: PyFilter(FILTER), TypeError,
     "argument 'options': 'PyFilter' object cannot be converted to 'PyFilterOptions'"),
    ("factory: too many", lambda: PyFilter.vrn3(1, 2), TypeError,
     "PyFilter.vrn3() takes from 0 to 1 positional arguments but 2 were given"),
    ("factory: unexpected keyword", lambda: PyFilter.vrn5(size=1), TypeError,
     "PyFilter.vrn5() got an unexpected keyword argument 'size'"),
    ("factory: negative", lambda: PyFilter.vrn3(chunk_size=-1), OverflowError, None),
    ("factory: text chunk size", lambda: PyFilter.vrn4("3"), TypeError, "argument 'chunk_size': ..."),
    ("size: missing", lambda: OPTIONS.with_chunk_size(), TypeError,
     "PyFilterOptions.with_chunk_size() missing 1 required positional argument: 'size'"),
    ("size: too many", lambda: OPTIONS.with_chunk_size(1, 2), TypeError,
     "PyFilterOptions.with_chunk_size() takes 1 positional arguments but 2 were given"),
    ("size: multiple values", lambda: OPTIONS.with_chunk_size(3, size=3), TypeError,
     "PyFilterOptions.with_chunk_size() got multiple values for argument 'size'"),
    ("size: float", lambda: OPTIONS.with_chunk_size(2.5), TypeError, "argument 'size': ..."),
    ("size: negative", lambda: OPTIONS.with_chunk_size(-1), OverflowError, None),
    ("size: above 64 bits", lambda: OPTIONS.with_chunk_size(2**64), OverflowError, None),
    ("no-argument method", lambda: OPTIONS.vrn3(1), TypeError, None),
    ("no-argument flush", lambda: FILTER.flush_partials(1), TypeError, None),
    ("stops: str", lambda: OPTIONS.with_inclusive_stops("abc"), TypeError,
     "argument 'stops': a str cannot be taken as a list of strings"),
    ("stops: int", lambda: OPTIONS.with_inclusive_stops(1), TypeError,
     "argument 'stops': 'int' object cannot be converted to 'Sequence'"),
    ("stops: dict", lambda: OPTIONS.with_exclusive_stops({"a": 1}), TypeError,
     "argument 'stops': 'dict' object cannot be converted to 'Sequence'"),
    ("stops: set", lambda: OPTIONS.with_exclusive_stops({"a"}), TypeError,
     "argument 'stops': 'set' object cannot be converted to 'Sequence'"),
    ("stops: generator", lambda: OPTIONS.with_exclusive_stops(s for s in ["a"]), TypeError,
     "argument 'stops': 'generator' object cannot be converted to 'Sequence'"),
    ("stops: bad element", lambda: OPTIONS.with_exclusive_stops(["a", 1]), TypeError,
     "argument 'stops': 'int' object cannot be converted to 'str'"),
    ("stops: element raises TypeError", lambda: OPTIONS.with_exclusive_stops(Raising(TypeError("boom"))), TypeError,
     "argument 'stops': boom"),
    ("stops: element raises a TypeError subclass", lambda: OPTIONS.with_exclusive_stops(
        Raising(TypeErrorSubclass("boom"))), TypeErrorSubclass, "boom"),
    ("stops: element raises ValueError", lambda: OPTIONS.with_exclusive_stops(Raising(ValueError("boom"))),
     ValueError, "boom"),
    ("token: int", lambda: OPTIONS.remove_token(5), TypeError,
     "argument 'token': 'int' object cannot be converted to 'str'"),
    ("token: lone surrogate", lambda: OPTIONS.remove_token("\ud800"), UnicodeEncodeError, None),
    ("write: None", lambda: FILTER.write_decoded(None), TypeError,
     "argument 'decoded_token': 'NoneType' object cannot be converted to 'str'"),
    ("write: missing", lambda: FILTER.write_decoded(), TypeError,
     "PyFilter.write_decoded() missing 1 required positional argument: 'decoded_token'"),
    ("write: unexpected keyword", lambda: FILTER.write_decoded(token="x"), TypeError,
     "PyFilter.write_decoded() got an unexpected keyword argument 'token'"),
    ("full: str", lambda: FILTER.process_full("abc"), TypeError,
     "argument 'token_strings': a str cannot be taken as a list of strings"),
    ("full text: bytes", lambda: FILTER.process_full_text(b"x"), TypeError,
     "argument 'text': 'bytes' object cannot be converted to 'str'"),
    ("classify: bytes element", lambda: FILTER.classify_content_chunks([b"x"]), TypeError,
     "argument 'token_strings': 'bytes' object cannot be converted to 'str'"),
]


@pytest.mark.parametrize("call, error, message", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_argument_errors(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert type(caught.value) is error
    text = str(caught.value)
    if message is None:
        assert not text.startswith("argument ")
    elif message.endswith("..."):
        assert text.startswith(message[:-3])
    else:
        assert text == message


def test_wrapped_error_is_caused_by_the_first():
    with pytest.raises(TypeError) as caught:
        OPTIONS.with_chunk_size(2.5)
    cause = caught.value.__cause__
    assert type(cause) is TypeError
    assert str(caught.value) == "argument 'size': " + str(cause)


def test_failed_calls_leave_the_filter_unchanged():
    f = PyFilter(PyFilterOptions().with_chunk_size(2))
    assert f.write_decoded("a").content is None
    for bad in (None, 1, b"x"):
        with pytest.raises(TypeError):
            f.write_decoded(bad)
    # Still the second write: the batch of two is handed over now.
    assert f.write_decoded("b").content == "ab"


class Chunks(collections.abc.Sequence):
    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


class LyingLength(Chunks):
    def __len__(self):
        return 2**62


class Text(str):
    pass


@pytest.mark.parametrize(
    "tokens",
    [["a", "b"], ("a", "b"), Chunks("a", "b"), LyingLength("a", "b"), [Text("a"), "b"]],
    ids=["list", "tuple", "sequence class", "length that lies", "str subclass"],
)
def test_accepted_lists_of_text(tokens):
    assert PyFilter(PyFilterOptions()).process_full(tokens).content == "ab"


class LengthRaises(Chunks):
    """A sequence whose __len__ raises `error`."""

    def __init__(self, error, *items):
        super().__init__(*items)
        self.error = error

    def __len__(self):
        raise self.error


class Halt(BaseException):
    pass


# Each takes a list of text through its length and its iteration; the result compares across lists.
TEXT_LIST_CALLS = {
    "stops": lambda tokens: PyFilter(PyFilterOptions().with_exclusive_stops(tokens)).process_full_text("xbay").content,
    "process_full": lambda tokens: PyFilter(PyFilterOptions()).process_full(tokens).content,
    "classify_content_chunks": lambda tokens: PyFilter(PyFilterOptions()).classify_content_chunks(tokens),
}


@pytest.mark.parametrize("call", TEXT_LIST_CALLS.values(), ids=TEXT_LIST_CALLS.keys())
@pytest.mark.parametrize("error", [ValueError("no length"), TypeError(), RuntimeError()],
                         ids=["ValueError", "TypeError", "RuntimeError"])
def test_an_error_taking_the_length_of_a_text_list_is_ignored(call, error):
    assert call(LengthRaises(error, "a", "b")) == call(["a", "b"])


@pytest.mark.parametrize("call", TEXT_LIST_CALLS.values(), ids=TEXT_LIST_CALLS.keys())
@pytest.mark.parametrize("error", [KeyboardInterrupt(), SystemExit(3), Halt()],
                         ids=["KeyboardInterrupt", "SystemExit", "BaseException subclass"])
def test_an_interrupt_taking_the_length_of_a_text_list_passes(call, error):
    with pytest.raises(BaseException) as caught:
        call(LengthRaises(error, "a", "b"))
    assert caught.value is error


class Index:
    def __index__(self):
        return 2


@pytest.mark.parametrize("size", [0, True, Index(), 2**64 - 1], ids=["zero", "bool", "__index__", "max"])
def test_accepted_unsigned_integers(size):
    f = PyFilter(PyFilterOptions().with_chunk_size(size))
    assert isinstance(f, PyFilter)
    assert PyFilter.vrn3(chunk_size=size) is not None


def test_keywords_are_accepted_for_every_parameter():
    options = PyFilterOptions().with_chunk_size(size=1).with_inclusive_stops(stops=["!"]).remove_token(token="x")
    f = PyFilter(options=options)
    assert f.write_decoded(decoded_token="hi!").content == "hi!"
    g = PyFilter.vrn4(chunk_size=1)
    assert g.process_full_text(text="<|START_RESPONSE|>ok").content == "ok"
    assert PyFilter(options).process_full(token_strings=["a"]).content == "a"
    assert PyFilter(options).classify_content_chunks(token_strings=["a"]) == [True]
