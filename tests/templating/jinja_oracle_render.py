#!/usr/bin/env python3
"""Renders template cases with Python Jinja2 through the shared conformance oracle.

    jinja_oracle_render.py ORACLE_DIR CASES.json OUTPUTS.json

CASES.json holds a list of {"template": source, "context": object}; OUTPUTS.json receives one entry per
case: the rendered text, or {"error": message}. The oracle's environment is the library's: trim_blocks
and lstrip_blocks on, no trailing newline kept, no auto-escaping, loop controls, and a tojson filter
that writes compact JSON with one space after each ',' and ':' outside strings, marked safe.
"""

import json
import sys


def main(oracle_dir, cases_path, outputs_path):
    sys.path.insert(0, oracle_dir)
    from oracle import make_environment

    with open(cases_path, encoding="utf-8") as f:
        cases = json.load(f)
    environment = make_environment()
    compiled = {}  # many cases share a template; compile each once
    outputs = []
    for case in cases:
        try:
            source = case["template"]
            if source not in compiled:
                compiled[source] = environment.from_string(source)
            outputs.append(compiled[source].render(dict(case["context"])))
        except Exception as exc:  # reported per case, compared by the caller
            outputs.append({"error": "%s: %s" % (type(exc).__name__, exc)})
    with open(outputs_path, "w", encoding="utf-8") as f:
        json.dump(outputs, f, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
