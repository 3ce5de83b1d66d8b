#!/usr/bin/python3
"""Compares whole renders through the Python module with the engines people use today.

Ours: `orvane_tavrin.render_vrn3/4/5(config)`, a dict in and the prompt out: converting the dict,
reading the configuration, building the context and rendering the built-in template.
Theirs: the render alone, the template compiled once beforehand, with the context our renderer
builds:
  - every built-in Jinja template against Python Jinja2, configured as the conformance oracle does
    (goal: ours at least 10 times faster);
  - the two built-in Liquid templates against Ruby Liquid, driven by bench/render_vs_ruby_liquid.rb
    (goal: ours at least 20 times faster).
Both sides render the same expanded template texts (the build's src/templating/templates/).

The context is taken from our own renderer, not rebuilt here: the same configuration is rendered
with a supplied template that prints each context key (Jinja: with tojson; Liquid, which has no
JSON filter: a template that writes the known shape with JSON string escaping). Before any timing,
the other engine's prompt from that context must equal ours byte for byte, which shows the context
is the one the built-in template saw.

The conversation is the one bench/render_bench.cpp builds: each turn a question, a tool call with
its reasoning, the tool's result and a cited answer; 2 tools and 2 documents. Each side reports its
best time over alternating rounds, so that load from other jobs weighs on both alike.

    /usr/bin/python3 bench/render_vs_jinja2.py [BUILD_DIR] [--turns 20] [--rounds 3] [--only NAME]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = os.path.join(
    os.environ.get("TAVRIN_CONFORMANCE_DIR", os.path.join(HERE, "..", "..", "shared", "conformance")), "jinja")
RUBY_DRIVER = os.path.join(HERE, "render_vs_ruby_liquid.rb")

# name, entry point, template id (None: the version's built-in Liquid template), expanded file
CASES = [
    ("vrn3-v1", "render_vrn3", "vrn3-v1", "vrn3-v1.jinja"),
    ("vrn4-v1", "render_vrn4", "vrn4-v1", "vrn4-v1.jinja"),
    ("vrn4-v2", "render_vrn4", "vrn4-v2", "vrn4-v2.jinja"),
    ("vrn4-hf", "render_vrn4", "vrn4-hf", "vrn4-hf.jinja"),
    ("vrn5", "render_vrn5", "vrn5", "vrn5.jinja"),
    ("vrn5-no-escape", "render_vrn5", "vrn5-no-escape", "vrn5-no-escape.jinja"),
    ("vrn5-nested-xml", "render_vrn5", "vrn5-nested-xml", "vrn5-nested-xml.jinja"),
    ("vrn3-liquid", "render_vrn3", None, "vrn3.liquid"),
    ("vrn4-liquid", "render_vrn4", None, "vrn4.liquid"),
]


def text_item(text):
    return {"type": "text", "text": text}


def conversation_config(turns):
    """The conversation of bench/render_bench.cpp (conversation_config there): keep the two alike."""
    messages = []
    for i in range(turns):
        n = str(i)
        call_id = "call_" + n
        messages.append({"role": "user", "content": [text_item(
            "Question " + n + ": what do the reports say about topic " + n +
            "? Please cite your sources & keep it <short>.")]})
        messages.append({
            "role": "chatbot",
            "content": [{"type": "thinking", "thinking": "I will search the web for topic " + n + " first."}],
            "tool_calls": [{"id": call_id, "name": "web_search",
                            "parameters": '{"query": "topic ' + n + '", "max_results": 3}'}]})
        messages.append({
            "role": "tool", "tool_call_id": call_id,
            "content": [{"type": "document", "document": {
                "title": "Report on topic " + n,
                "url": "https://example.com/reports/" + n,
                "snippet": "Topic " + n + ' grew by 12% in the "last" quarter, led by exports.'}}]})
        answer = "Topic " + n + " grew by 12% last quarter, led by exports."
        messages.append({
            "role": "chatbot", "content": [text_item(answer)],
            "citations": [{"start_index": 0, "end_index": 33, "text": answer[:33],
                           "sources": [{"tool_call_index": i + 1, "tool_result_indices": [0]}],
                           "is_thinking": False}]})
    messages.append({"role": "user", "content": [text_item("Thanks! Now summarise all of it in one line.")]})
    tools = [
        {"name": "web_search", "description": "Searches the web and returns the best results.",
         "parameters": {"type": "object",
                        "properties": {"query": {"type": "string", "description": "What to search for"},
                                       "max_results": {"type": "integer", "description": "How many results"}},
                        "required": ["query"]}},
        {"name": "lookup_weather", "description": "Gives the weather of a place.",
         "parameters": {"type": "object",
                        "properties": {"location": {"type": "string"}, "unit": {"type": "string", "enum": ["C", "F"]}},
                        "required": ["location"]}},
    ]
    documents = [
        {"title": "Company handbook", "text": "Employees may work remotely two days a week."},
        {"title": "Travel policy", "text": "Book flights at least 14 days ahead; economy class only."},
    ]
    return {"messages": messages,
            "dev_instruction": "You are a concise research assistant.",
            "documents": documents,
            "available_tools": tools,
            "escaped_special_tokens": {"<|START_OF_TURN_TOKEN|>": "<START_OF_TURN>",
                                       "<|END_OF_TURN_TOKEN|>": "<END_OF_TURN>"}}


def config_for(case, turns):
    config = conversation_config(turns)
    if case[2] is not None:
        config["use_jinja"] = True
        config["template_id"] = case[2]
    return config


# --- The contexts our renderer builds -------------------------------------------------------------

# Every key a Jinja context of either version can hold (this configuration has no caller fields).
JINJA_KEYS = [
    "preamble", "developer_instruction", "platform_instruction_override", "messages", "documents",
    "available_tools", "citation_mode", "safety_mode", "grounding", "reasoning_options", "skip_preamble",
    "skip_thinking", "response_prefix", "json_schema", "json_mode", "add_generation_prompt", "bos_token",
    "regen_tool_call_ids", "convert_first_system_msg", "tools", "reasoning", "response_format",
    "developer_preamble", "enable_citations",
]


def jinja_dump_template():
    entries = "".join("{%% if %s is defined %%}{{ %s|tojson }}: {{ %s|tojson }},{%% endif %%}" % (k, json.dumps(k), k)
                      for k in JINJA_KEYS)
    return "{ " + entries + '"": null}'  # the space keeps "{" from opening a tag


def jinja_context(module, case, turns):
    config = conversation_config(turns)
    config["use_jinja"] = True
    config["template_jinja"] = jinja_dump_template()
    context = json.loads(getattr(module, case[1])(config))
    del context[""]
    return context


# Liquid has no JSON filter: the dump writes the Liquid context's known shape, each string escaped.
LIQUID_STRING = ("{%% if %(v)s == nil %%}null{%% else %%}\"{{ %(v)s | replace: '\\', '\\\\' | replace: '\"', '\\\"'"
                 " | replace: nl, '\\n' | replace: tab, '\\t' | replace: cr, '\\r' }}\"{%% endif %%}")


def liquid_string(variable):
    return LIQUID_STRING % {"v": variable}


def liquid_list(variable, item, body):
    return ("[{%% for %s in %s %%}%s{%% unless forloop.last %%},{%% endunless %%}{%% endfor %%}]"
            % (item, variable, body))


def liquid_object(fields):
    return "{" + ",".join('"%s": %s' % (key, body) for key, body in fields) + "}"


def liquid_dump_template(version):
    message = liquid_object([
        ("role", liquid_string("m.role")),
        ("tool_calls", liquid_list("m.tool_calls", "c", liquid_string("c"))),
        ("content", liquid_list("m.content", "i", liquid_object([("type", liquid_string("i.type")),
                                                               ("data", liquid_string("i.data"))]))),
        ("tool_results", liquid_list("m.tool_results", "r", liquid_object([
            ("tool_call_id", "{{ r.tool_call_id }}"),
            ("documents", liquid_list("r.documents", "d", liquid_string("d")))]))),
    ])
    tool = liquid_object([
        ("name", liquid_string("t.name")),
        ("definition", liquid_object([("description", liquid_string("t.definition.description")),
                                      ("json_schema", liquid_string("t.definition.json_schema"))])),
    ])
    flag = "{%% if %s %%}true{%% else %%}false{%% endif %%}"
    if version == 3:
        fields = [("preamble", liquid_string("preamble")), ("messages", liquid_list("messages", "m", message)),
                  ("documents", liquid_list("documents", "d", liquid_string("d"))),
                  ("available_tools", liquid_list("available_tools", "t", tool)),
                  ("citation_mode", liquid_string("citation_mode")), ("safety_mode", liquid_string("safety_mode")),
                  ("skip_preamble", flag % "skip_preamble"), ("skip_thinking", flag % "skip_thinking"),
                  ("response_prefix", liquid_string("response_prefix")), ("json_schema", liquid_string("json_schema")),
                  ("json_mode", flag % "json_mode")]
        # Left out unless set, as the renderer does.
        reasoning = '{% if reasoning_options %}"reasoning_options": {"enabled": ' + flag % "reasoning_options.enabled" + "},{% endif %}"
    else:
        fields = [("developer_instruction", liquid_string("developer_instruction")),
                  ("platform_instruction_override", liquid_string("platform_instruction_override")),
                  ("messages", liquid_list("messages", "m", message)),
                  ("documents", liquid_list("documents", "d", liquid_string("d"))),
                  ("available_tools", liquid_list("available_tools", "t", tool)),
                  ("grounding", liquid_string("grounding")), ("response_prefix", liquid_string("response_prefix")),
                  ("json_schema", liquid_string("json_schema")), ("json_mode", flag % "json_mode")]
        reasoning = ""
    controls = "{% capture nl %}\n{% endcapture %}{% capture tab %}\t{% endcapture %}{% capture cr %}\r{% endcapture %}"
    return controls + "{ " + reasoning + liquid_object(fields)[1:]


def liquid_context(module, case, turns):
    config = conversation_config(turns)
    config["template"] = liquid_dump_template(3 if case[1] == "render_vrn3" else 4)
    return json.loads(getattr(module, case[1])(config))


# --- Timing ----------------------------------------------------------------------------------------

def best_us(call):
    runs, _ = timeit.Timer(call).autorange()
    return min(timeit.Timer(call).repeat(repeat=5, number=runs)) / runs * 1e6


def ruby_best_us(template_path, context, rounds):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
        json.dump(context, f, ensure_ascii=False)
        context_path = f.name
    try:
        out = subprocess.run(["ruby", RUBY_DRIVER, template_path, context_path, str(rounds)],
                             check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(context_path)
    result = json.loads(out)
    return result["best_us"], result["output"]


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--turns", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("RENDER_BENCH_ROUNDS", "3")))
    parser.add_argument("--only", help="run the one case of that name")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build_dir, "src", "python_ffi"))
    sys.path.insert(0, ORACLE)
    import orvane_tavrin
    from oracle import make_environment

    templates = os.path.join(args.build_dir, "src", "templating", "templates")
    print("%d turns, load average before: %s" % (args.turns, load_average()))
    # "of which template": our time less that of the same call with a one-character supplied template,
    # so the rest is the module's conversion, reading the configuration and building the context.
    print("%-16s %12s %14s %14s %8s %6s" % ("template", "ours (us)", "of which", "theirs (us)", "ratio", "goal"))
    print("%-16s %12s %14s" % ("", "", "template (us)"))
    for case in CASES:
        name, entry, template_id, file_name = case
        if args.only and args.only != name:
            continue
        render = getattr(orvane_tavrin, entry)
        config = config_for(case, args.turns)
        prompt = render(config)
        path = os.path.join(templates, file_name)
        ours = theirs = bare = float("inf")
        bare_config = conversation_config(args.turns)
        if template_id is not None:
            bare_config.update(use_jinja=True, template_jinja="x")
        else:
            bare_config["template"] = "x"
        if template_id is not None:
            with open(path, encoding="utf-8") as f:
                template = make_environment().from_string(f.read())
            context = jinja_context(orvane_tavrin, case, args.turns)
            if template.render(context) != prompt:
                sys.exit("%s: Jinja2's prompt from the dumped context differs from ours" % name)
            goal = 10
            for _ in range(args.rounds):
                ours = min(ours, best_us(lambda: render(config)))
                bare = min(bare, best_us(lambda: render(bare_config)))
                theirs = min(theirs, best_us(lambda: template.render(context)))
        else:
            context = liquid_context(orvane_tavrin, case, args.turns)
            goal = 20
            for _ in range(args.rounds):
                ours = min(ours, best_us(lambda: render(config)))
                bare = min(bare, best_us(lambda: render(bare_config)))
                ruby_us, output = ruby_best_us(path, context, 5)
                if output != prompt:
                    sys.exit("%s: Ruby Liquid's prompt from the dumped context differs from ours" % name)
                theirs = min(theirs, ruby_us)
        print("%-16s %12.1f %14.1f %14.1f %7.1fx %5dx   (%d prompt bytes)"
              % (name, ours, ours - bare, theirs, theirs / ours, goal, len(prompt)))
    print("load average after: %s" % load_average())


if __name__ == "__main__":
    main()
