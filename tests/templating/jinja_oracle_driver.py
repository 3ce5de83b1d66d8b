#!/usr/bin/env python3
"""Renders template + context pairs with the reference Jinja renderer, for the differential test.

    jinja_oracle_driver.py ORACLE_DIR CASES.json

CASES.json is a JSON array of {"template": ..., "context": {...}}. Prints a JSON array with one
{"ok": true, "text": ...} or {"ok": false, "error": ...} per case. Exits 3 when the reference
renderer cannot be loaded (no Jinja2), so that the test is skipped rather than failed.
"""

import json
import sys


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sys.path.insert(0, argv[0])
    try:
        from oracle import make_environment
    except ImportError as exc:
        print("reference renderer unavailable: %s" % exc, file=sys.stderr)
        return 3
    with open(argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    environment = make_environment()
    compiled = {}  # cases often share a template; each is compiled once
    results = []
    for case in cases:
        try:
            source = case["template"]
            if source not in compiled:
                compiled[source] = environment.from_string(source)
            results.append({"ok": True, "text": compiled[source].render(dict(case["context"]))})
        except Exception as exc:  # any compile or render error is an outcome to compare
            results.append({"ok": False, "error": "%s: %s" % (type(exc).__name__, exc)})
    sys.stdout.write(json.dumps(results, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
