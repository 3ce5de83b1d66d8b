"""Cost of one PyFilter.write_decoded call on a 4-byte token, measured from Python.

Run with the module's build folder on the path (a release-like build):
    PYTHONPATH=build/src/python_ffi /usr/bin/python3 bench/python_write_bench.py
"""

import timeit

from orvane_tavrin import PyFilter, PyFilterOptions

TOKEN = "word"  # 4 bytes
CALLS = 200_000
REPEATS = 7


def answering_vrn4():
    f = PyFilter.vrn4()
    f.write_decoded("<|START_RESPONSE|>")
    return f


def reasoning_vrn4():
    return PyFilter.vrn4()


def plain_text():
    return PyFilter(PyFilterOptions())


def measure(make):
    f = make()
    write = f.write_decoded
    best = min(timeit.repeat(lambda: write(TOKEN), number=CALLS, repeat=REPEATS))
    return best / CALLS * 1e9


def main():
    print(f"write_decoded({TOKEN!r}), best of {REPEATS} runs of {CALLS} calls:")
    for name, make in [("vrn4, grounded answer", answering_vrn4), ("vrn4, reasoning", reasoning_vrn4),
                       ("default options, plain text", plain_text)]:
        print(f"  {name:30} {measure(make):8.1f} ns/call")
    baseline = min(timeit.repeat(lambda: None, number=CALLS, repeat=REPEATS)) / CALLS * 1e9
    print(f"  {'(empty Python lambda call)':30} {baseline:8.1f} ns/call")


if __name__ == "__main__":
    main()
