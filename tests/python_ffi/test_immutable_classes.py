"""Every class of the module is as fixed as a built-in type: no attribute of a class can be set,
replaced or deleted, and no instance can be made without its own constructor, so no half-built
object can ever reach a method."""

import pytest

from orvane_tavrin import (
    AccumulatedToolCall,
    FilterAggregatedResult,
    PyFilter,
    PyFilterOptions,
    SearchQueryDelta,
)

QUIX_CALL = (
    '<quix:tool_calls><quix:tool_call id="c1" name="search">'
    '<quix:tool_param name="q" string="true">x</quix:tool_param></quix:tool_call></quix:tool_calls>'
)


def every_class():
    cited = PyFilter.vrn4().process_full_text("<|START_RESPONSE|>Hello <zq>world</zq: 0:[0,1]>")
    called = PyFilter(PyFilterOptions().vrn5().stream_processed_params()).process_full_text(QUIX_CALL)
    hidden = [type(cited.citations[0]), type(cited.citations[0].sources[0]), type(called.tool_calls[0].processed_params[0])]
    return [PyFilterOptions, PyFilter, AccumulatedToolCall, FilterAggregatedResult, SearchQueryDelta] + hidden


def an_attribute(cls):
    return next(name for name in vars(cls) if not name.startswith("__"))


@pytest.mark.parametrize("cls", every_class(), ids=lambda cls: cls.__name__)
def test_the_class_refuses_every_change(cls):
    name = an_attribute(cls)
    kept = vars(cls)[name]
    changes = [
        lambda: setattr(cls, "__new__", object.__new__),
        lambda: setattr(cls, "__repr__", lambda self: "x"),
        lambda: setattr(cls, name, None),
        lambda: setattr(cls, "extra", 1),
        lambda: delattr(cls, name),
        lambda: type.__setattr__(cls, name, None),
        lambda: type.__delattr__(cls, name),
        lambda: object.__new__(cls),
    ]
    for change in changes:
        with pytest.raises(TypeError):
            change()
    assert vars(cls)[name] is kept
    assert not hasattr(cls, "extra")


def test_instances_keep_their_class():
    result = PyFilter.vrn4().write_decoded("x")
    with pytest.raises(TypeError):
        result.__class__ = SearchQueryDelta
    with pytest.raises(TypeError):
        PyFilter.vrn4().__class__ = PyFilterOptions


def test_filters_still_work_after_refused_changes():
    with pytest.raises(TypeError):
        PyFilter.__new__ = object.__new__
    with pytest.raises(TypeError):
        del PyFilter.write_decoded
    f = PyFilter.vrn4()
    assert repr(f) == 'PyFilter("vrn4")'
    assert f.write_decoded("<|START_RESPONSE|>Hi").content == "Hi"
