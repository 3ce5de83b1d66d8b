#!/usr/bin/python3
"""Compares our Jinja engine with Python Jinja2 on two chat templates and a long conversation.

Ours: compile plus render per prompt (BM_CompileAndRender of bench/jinja_bench.cpp).
Python: render only, the template compiled once beforehand, in the oracle's environment.
Each side reports its best time over alternating rounds.

    /usr/bin/python3 bench/jinja_vs_python.py [path/to/jinja_bench]

The workload is built exactly as jinja_bench.cpp builds it: the fixture "tool call with text,
answer and follow-up" of chat_templates.json with its five messages repeated 25 times.
"""

import json
import os
import subprocess
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
SUITES = os.path.join(
    os.environ.get("TAVRIN_CONFORMANCE_DIR", os.path.join(HERE, "..", "..", "shared", "conformance")), "jinja")
TEMPLATES = ["Qwen-Qwen3-0.6B", "google-gemma-4-31B-it"]
FIXTURE = "tool call with text, answer and follow-up"
REPEATS = 25
ROUNDS = int(os.environ.get("JINJA_BENCH_ROUNDS", "3"))

sys.path.insert(0, SUITES)
from oracle import make_environment  # noqa: E402


def workload(stem):
    with open(os.path.join(SUITES, "chat_templates", stem + ".jinja"), encoding="utf-8") as f:
        source = f.read()
    with open(os.path.join(SUITES, "chat_templates.json"), encoding="utf-8") as f:
        suite = json.load(f)
    case = next(t for t in suite["tests"] if t["name"] == stem + ": " + FIXTURE)
    context = dict(case["context"])
    context["messages"] = case["context"]["messages"] * REPEATS
    return source, context


def python_render_us(stem):
    source, context = workload(stem)
    template = make_environment().from_string(source)
    template.render(context)
    runs, total = timeit.Timer(lambda: template.render(context)).autorange()
    best = min(timeit.Timer(lambda: template.render(context)).repeat(repeat=5, number=runs))
    return best / runs * 1e6, len(template.render(context))


def ours_us(bench, stem):
    out = subprocess.run(
        [bench, "--benchmark_filter=BM_CompileAndRender/" + stem + "$", "--benchmark_format=json",
         "--benchmark_repetitions=5"],
        check=True, capture_output=True, text=True).stdout
    times = []
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            scale = {"us": 1.0, "ms": 1e3, "ns": 1e-3}[b["time_unit"]]
            times.append(b["real_time"] * scale)
    return min(times)


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build-jinja", "bench", "jinja_bench")
    # Both sides take their best of several runs, and the two alternate, so that load from other jobs
    # on the machine weighs on both alike.
    print("%-24s %14s %18s %8s" % ("template", "ours (us)", "Jinja2 render (us)", "ratio"))
    for stem in TEMPLATES:
        ours, py = float("inf"), float("inf")
        for _ in range(ROUNDS):
            ours = min(ours, ours_us(bench, stem))
            py_us, size = python_render_us(stem)
            py = min(py, py_us)
        print("%-24s %14.1f %18.1f %7.1fx   (%d output bytes)" % (stem, ours, py, py / ours, size))


if __name__ == "__main__":
    main()
