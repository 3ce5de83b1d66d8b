// Behaviour the shared conformance suite does not reach: the constructs the built-in prompt
// templates are written with, UTF-8 text, value text forms and whitespace control of raw blocks.
#include <gtest/gtest.h>

#include <string>

#include "json/json_text.h"
#include "liquid/template.h"

namespace orvane_tavrin::liquid {
namespace {

using ordered_json = orvane_tavrin::json::Json;

// One table row: a label for failure messages, the Liquid source, the context as JSON text, and
// the exact output expected.
struct Case {
  const char* name;
  const char* source;
  const char* context;  // JSON
  const char* expected;
};

// Parses the source afresh for each row and reads the context as ordered JSON, so object keys keep
// the order written in the text; the object text form and object loop rows rely on that order.
void run(const Case& c) {
  const std::string out = Template::parse(c.source).render(ordered_json::parse(c.context));
  EXPECT_EQ(out, c.expected) << c.name;
}

TEST(EngineFeatures, PromptTemplateConstructs) {
  // The shape of the built-in templates: captured blocks, role markers by chained replace,
  // separators driven by forloop, defaults, and the rule that only nil and false are false.
  const char* source =
      "{% capture preamble %}# System{% endcapture %}"
      "{% assign grounding = grounding | default: 'disabled' | upcase %}"
      "<BOS>{% unless skip_preamble %}{{ preamble }}{% endunless %}"
      "{% if grounding == 'ENABLED' %}[grounded]{% elsif grounding == 'DISABLED' %}[plain]{% endif %}"
      "{% for m in messages %}"
      "<T>{{ m.role | downcase | replace: 'user', '<U>' | replace: 'chatbot', '<C>' }}"
      "{% for item in m.content %}{% if item.type == 'text' %}{{ item.data }}{% else %}[{{ item.type }}]{% "
      "endif %}"
      "{% unless forloop.last %}|{% endunless %}{% endfor %}</T>"
      "{% endfor %}"
      "{% if prefix %}({{ prefix }}){% endif %}{% if absent %}never{% endif %}";
  // grounding is null, so default replaces it with 'disabled' and upcase makes 'DISABLED',
  // choosing [plain]; prefix is the empty string, which Liquid counts as true, hence the "()".
  const char* context = R"({
    "skip_preamble": false, "grounding": null, "prefix": "",
    "messages": [
      {"role": "USER", "content": [{"type": "text", "data": "hi"}, {"type": "image", "data": "<img>"}]},
      {"role": "CHATBOT", "content": [{"type": "text", "data": "hello"}]}
    ]})";
  // Trace: USER becomes user, then <U>; the image item prints as [image]; the "|" separator falls
  // only between items because forloop.last suppresses it after the last; absent is undefined, so
  // "never" does not print.
  run({"prompt", source, context, "<BOS># System[plain]<T><U>hi|[image]</T><T><C>hello</T>()"});
}

TEST(EngineFeatures, VariableScopes) {
  // Loop variables shadow and then give back outer ones; a name computed while rendering finds the
  // same variable as the name written out.
  const Case cases[] = {
      {"inner loop variable shadows the outer one",
       "{% for x in (1..2) %}{% for x in (5..6) %}{{ x }}{% endfor %}{{ x }};{% endfor %}[{{ x }}]", "{}",
       "561;562;[]"},
      {"loop variable shadows an assignment",
       "{% assign x = 'a' %}{% for x in (1..2) %}{{ x }}{% endfor %}{{ x }}", "{}", "12a"},
      {"outer forloop comes back",
       "{% for a in (1..2) %}{% for b in (1..3) %}{% endfor %}{{ forloop.index }}{% endfor %}", "{}", "12"},
      {"assignment hides the caller's value once made", "{{ x }}{% assign x = 2 %}{{ x }}", R"({"x": 1})",
       "12"},
      {"computed names",
       "{% assign n = 'v' %}{% assign v = 'assigned' %}{{ [n] }}"
       "{% for it in (1..1) %}{% assign k = 'it' %}{{ [k] }}{% endfor %}"
       "{% increment c %}{% assign m = 'c' %}{{ [m] }}{% assign r = 'x' %}{{ [r] }}",
       R"({"x": "caller"})", "assigned101caller"},
  };
  // In computed names, [n] reads the variable named 'v' giving "assigned", [k] reads the loop
  // variable it giving 1, increment prints 0 and leaves c at 1 for [m], and [r] reaches the
  // caller's x: "assigned" "1" "0" "1" "caller".
  for (const auto& c : cases) run(c);
}

// A row that prints identical text twice (replace, downcase, strip) checks that the unchanged
// string still renders whole; only escape rewrites the five HTML-special characters.
TEST(EngineFeatures, StringFiltersThatChangeNothing) {
  // A string a filter leaves as it is comes back itself; any other input still becomes its text.
  const Case cases[] = {
      {"numbers become text",
       "{{ 12 | replace: 'x', 'y' | size }} {{ 12 | downcase | size }} {{ 12 | escape | size }} "
       "{{ 12 | strip | size }} {{ 12 | remove: 'x' | size }} {{ 12 | upcase | size }}",
       "{}", "2 2 2 2 2 2"},
      {"each filter on the same text",
       "{{ s | replace: 'x', 'y' }}|{{ s | downcase }}|{{ s | escape }}|{{ s | strip }}",
       R"({"s": "a<b> \"q\" & 'r'"})",
       "a<b> \"q\" & 'r'|a<b> \"q\" & 'r'|a&lt;b&gt; &quot;q&quot; &amp; &#39;r&#39;|a<b> \"q\" & 'r'"},
      {"a chain", "{{ s | replace: 'user', '<U>' | replace: 'tool', '<T>' | append: '!' | prepend: 5 }}",
       R"({"s": "user"})", "5<U>!"},
      {"a result outlives a new value of its source",
       "{% assign r = s | downcase %}{% assign s = 'other' %}{{ r }}", R"({"s": "Same"})", "same"},
  };
  // Each row is rendered and checked on its own, labelled by name.
  for (const auto& c : cases) run(c);
}

// The size row counts h, é, 测, o as 4 characters, not 7 bytes, and slice: 1, 2 takes é测; floats
// switch to exponent form at 1e15 upward and below 0.0001, as 1e-05 shows.
TEST(EngineFeatures, TextFormsAndCharacters) {
  const Case cases[] = {
      {"object text form", "{{ o }}", R"({"o": {"b": 1, "a": [true, null, "x\"y"]}})",
       R"({"b"=>1, "a"=>[true, nil, "x\"y"]})"},
      {"object loop keeps insertion order", "{% for p in o %}{{ p[0] }}={{ p[1] }};{% endfor %}",
       R"({"o": {"z": 1, "a": 2, "m": 3}})", "z=1;a=2;m=3;"},
      {"sizes count characters", "{{ s.size }} {{ s | size }} {{ s | slice: 1, 2 }} {{ s.last }}",
       R"({"s": "h\u00e9\u6d4bo"})", "4 4 \u00e9\u6d4b o"},
      {"truncate counts characters", "{{ s | truncate: 3, '' }}", R"({"s": "\u00e9\u00e9\u00e9\u00e9"})",
       "\u00e9\u00e9\u00e9"},
      {"floats print like the reference engine", "{{ a }} {{ b }} {{ c }} {{ d }} {{ e }}",
       R"({"a": 1e20, "b": 1e15, "c": 0.0001, "d": 0.00001, "e": 2.5})",
       "1.0e+20 1.0e+15 0.0001 1.0e-05 2.5"},
      {"decimal float arithmetic", "{{ 0.1 | plus: 0.2 }} {{ 1.1 | times: 3 }} {{ 10.1 | modulo: 3 }}", "{}",
       "0.3 3.3 1.1"},
      {"round half away from zero",
       "{{ 2.5 | round }} {{ -2.5 | round }} {{ 1.005 | round: 2 }} {{ 1250 | round: -2 }}", "{}",
       "3 -3 1.01 1300"},
      {"case mapping beyond ASCII", "{{ s | upcase }} {{ s | downcase }} {{ s | capitalize }}",
       R"({"s": "\u00e9t\u00c9 \u0142\u00f3d\u017a \u03b1\u03c3 \u043f\u0440\u0438\u0432\u0435\u0442 \u6d4b"})",
       "\u00c9T\u00c9 \u0141\u00d3D\u0179 \u0391\u03a3 \u041f\u0420\u0418\u0412\u0415\u0422 \u6d4b "
       "\u00e9t\u00e9 \u0142\u00f3d\u017a \u03b1\u03c3 \u043f\u0440\u0438\u0432\u0435\u0442 \u6d4b "
       "\u00c9t\u00e9 \u0142\u00f3d\u017a \u03b1\u03c3 \u043f\u0440\u0438\u0432\u0435\u0442 \u6d4b"},
      {"raw keeps its whitespace", "[{% raw -%}  x  {%- endraw %}]", "{}", "[  x  ]"},
      {"trim reaches across lines", "a  \n  {%- if true -%}  \n  b  \n  {%- endif -%}  \n  c", "{}", "abc"},
      {"counters start from the context", "{% increment n %}{% increment n %}{{ n }}", R"({"n": 5})", "567"},
      {"assign shadows a counter", "{% increment c %}{% assign c = 'x' %}{{ c }}{% increment c %}", "{}",
       "0x1"},
      {"capture inside a loop sees the loop variable",
       "{% for i in (1..2) %}{% capture s %}<{{ i }}>{% endcapture %}{% endfor %}{{ s }}", "{}", "<2>"},
      {"break leaves only the inner loop",
       "{% for i in (1..2) %}{% for j in (1..3) %}{% if j == 2 %}{% break %}{% endif %}{{ i }}{{ j }} {% "
       "endfor %}{% endfor %}",
       "{}", "11 21 "},
      {"date formats",
       "{{ 0 | date: '%Y-%m-%d %H:%M:%S %a %-d %^b %j' }}|{{ '2024-02-29T13:05:09+02:00' | date: '%I:%M %p "
       "%z %s' }}",
       "{}", "1970-01-01 00:00:00 Thu 1 JAN 001|01:05 PM +0200 1709204709"},
      {"unreadable dates pass through", "{{ 'not a date' | date: '%Y' }}", "{}", "not a date"},
  };
  // Round works in decimal: 1.005 gives 1.01 and 1250 at -2 gives 1300, half away from zero. The
  // date row reads 0 as the Unix epoch, a Thursday, day 001; 13:05:09 at +02:00 is 11:05:09 UTC,
  // which %s prints as epoch seconds.
  for (const auto& c : cases) run(c);
}

// Bytes that a decoding filter builds are text again: each maximal ill-formed part is one U+FFFD.
TEST(EngineFeatures, DecodedBytesStayUtf8) {
  // %E2%82 begins a three-byte character but holds only two bytes, so it is one part; %ED%A0%80
  // encodes a surrogate, so each of its three bytes is a part; the url-safe alphabet uses '-' and
  // '_' where standard base64 uses '+' and '/'.
  const Case cases[] = {
      {"a stray byte", "{{ '%FFa' | url_decode }}", "{}", "\uFFFDa"},
      {"whole characters stay", "{{ '%C3%A9%F0%9F%98%80' | url_decode }}", "{}", "\u00e9\U0001F600"},
      {"a character cut short is one part", "{{ '%E2%82' | url_decode }}|{{ '%E2%82A' | url_decode }}", "{}",
       "\uFFFD|\uFFFDA"},
      {"an encoded surrogate", "{{ '%ED%A0%80' | url_decode }}", "{}", "\uFFFD\uFFFD\uFFFD"},
      {"the replacement is one character", "{{ '%FF%FE' | url_decode | size }}", "{}", "2"},
      {"base64", "{{ '/w==' | base64_decode }}|{{ '_-8' | base64_url_safe_decode }}", "{}",
       "\uFFFD|\uFFFD\uFFFD"},
  };
  // Counter rows show increment printing, then storing one more (5, 6, then n is 7), on a counter
  // kept apart from assign's variable, and break leaving only the inner loop.
  for (const auto& c : cases) run(c);
}

}  // namespace
}  // namespace orvane_tavrin::liquid
