"""A float in a read error is written positionally from the fewest digits that read back as the same
double, so 1e23 shows as 1 and zeros, not as the 23 digits of the double's exact value."""

import pytest

from orvane_tavrin import render_vrn4

# (value, text)
FLOATS = [
    (1.5, "1.5"),
    (2.0, "2.0"),
    (-0.0, "-0.0"),
    (0.1 + 0.2, "0.30000000000000004"),
    (1e16, "10000000000000000.0"),
    (1e23, "100000000000000000000000.0"),
    (-1e23, "-100000000000000000000000.0"),
    (123456789012345680.0, "123456789012345680.0"),
    (1e300, "1" + "0" * 300 + ".0"),
    (1.7976931348623157e308, "17976931348623157" + "0" * 292 + ".0"),
    (1e-7, "0.0000001"),
    (2.5e-5, "0.000025"),
    (5e-324, "0." + "0" * 323 + "5"),
]


@pytest.mark.parametrize("value, text", FLOATS, ids=[repr(case[0]) for case in FLOATS])
def test_a_float_is_shown_by_its_shortest_digits(value, text):
    assert float(text) == value
    with pytest.raises(ValueError) as caught:
        render_vrn4({"json_mode": value})
    assert str(caught.value) == f"Invalid config: json_mode: invalid type: floating point `{text}`, expected a boolean"
