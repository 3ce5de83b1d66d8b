// The flat quix reader, driven through the filter: the filter keeps what the reader does not
// consume, so `pending()` shows what the reader held back.
#include "parsing/quix_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsing/filter.h"

namespace orvane_tavrin::parsing {
namespace {

// The deltas in one line, e.g. `id0[7] name0[f] raw0[{"q": ]`.
std::string describe(const std::vector<FilterOutput>& outputs) {
  // Plain-text outputs become text[...]; a tool delta adds each non-empty id, name and raw piece
  // and any parameter piece, tagged with the call index; fields of one delta join with no blank
  // and deltas with one, so "id0[c1] name0[search]" means id and name came as two deltas.
  std::string s;
  for (const FilterOutput& out : outputs) {
    if (!s.empty()) s += " ";
    if (!out.tool_call_delta) {
      s += "text[" + out.text + "]";
      continue;
    }
    const FilterToolCallDelta& d = *out.tool_call_delta;
    const std::string index = std::to_string(d.index);
    if (!d.id.empty()) s += "id" + index + "[" + d.id + "]";
    if (!d.name.empty()) s += "name" + index + "[" + d.name + "]";
    if (!d.raw_param_delta.empty()) s += "raw" + index + "[" + d.raw_param_delta + "]";
    if (d.param_delta) {
      s += "param" + index + "(" + d.param_delta->name + ")[" + d.param_delta->value_delta + "]";
    }
  }
  return s;
}

// The defaults give raw streaming with entity decoding; processed adds named parameter pieces,
// decode false stops decoding of parameter text, and stream false leaves tool actions unstreamed.
struct Mode {
  bool processed = false;
  bool decode = true;
  bool stream = true;
};

// A filter that starts inside a tool-call section.
FilterImpl quix_filter(Mode mode = {}) {
  FilterOptions options;
  // Starting in ToolAction mode lets the tests write calls without any section open tag first.
  options.initial_mode = FilterMode::ToolAction;
  options.settings.quix_tool_calls = true;
  if (mode.stream) options.with_stream_tool_actions();
  if (mode.processed) options.with_stream_processed_params();
  if (!mode.decode) options.quix_no_xml_text_decode();
  return new_filter(options);
}

struct Step {
  std::string write;
  std::string outputs;  // as `describe` writes them
  std::string pending;  // what stays for the next write
};

// Checks each write's outputs and what the filter keeps afterwards; failure messages name the
// write's position and text.
void run_steps(FilterImpl& filter, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    EXPECT_EQ(describe(filter.write_text(step.write)), step.outputs) << "write " << i << ": " << step.write;
    EXPECT_EQ(filter.pending(), step.pending) << "write " << i << ": " << step.write;
  }
}

constexpr const char* kCall = R"(<quix:tool_call id="c1" name="search">)";

TEST(QuixReader, CallsAndParametersInRawMode) {
  FilterImpl filter = quix_filter();
  // A string parameter gives its key text, an opening quote, then its decoded text with the
  // closing quote; a later parameter starts with a comma; a non-string value comes as written; the
  // call close adds '}', and a call with no parameters gives {} whole.
  run_steps(
      filter,
      {
          {kCall, "id0[c1] name0[search]", ""},
          {R"(<quix:tool_param name="q" string="true">a&amp;b</quix:tool_param>)",
           R"(raw0[{"q": ] raw0["] raw0[a&b"])", ""},
          {R"(<quix:tool_param name="n" string="false">5</quix:tool_param>)", R"(raw0[, "n": ] raw0[5])", ""},
          {"</quix:tool_call>", "raw0[}]", ""},
          {R"(<quix:tool_call id="c2" name="noop"></quix:tool_call>)", "id1[c2] name1[noop] raw1[{}]", ""},
      });
}

TEST(QuixReader, ParameterEdgeCases) {
  struct Case {
    std::string name;
    std::string param;  // a parameter element inside a call
    std::string raw;    // its raw deltas after the call's id and name, up to the call close
  };
  // Only string="false" makes a value non-string: "False" and a missing attribute both give a
  // string, and an empty non-string adds nothing after its key. Text is entity-decoded then
  // JSON-escaped, so &quot; becomes \", a newline \n and a backslash \\; names get the same
  // treatment and a missing name gives the empty key.
  const Case cases[] = {
      {"empty string", R"(<quix:tool_param name="s" string="true"></quix:tool_param>)",
       R"(raw0[{"s": ] raw0["] raw0["])"},
      {"empty non-string", R"(<quix:tool_param name="n" string="false"></quix:tool_param>)",
       R"(raw0[{"n": ])"},
      {"string attribute False", R"(<quix:tool_param name="s" string="False">x</quix:tool_param>)",
       R"(raw0[{"s": ] raw0["] raw0[x"])"},
      {"no string attribute", R"(<quix:tool_param name="s">x</quix:tool_param>)",
       R"(raw0[{"s": ] raw0["] raw0[x"])"},
      {"escaped string text", "<quix:tool_param name=\"s\">say &quot;hi&quot;\n\\</quix:tool_param>",
       R"(raw0[{"s": ] raw0["] raw0[say \"hi\"\n\\"])"},
      {"non-string text as written",
       R"(<quix:tool_param name="o" string="false">{"k": [1, 2]}</quix:tool_param>)",
       R"(raw0[{"o": ] raw0[{"k": [1, 2]}])"},
      {"name with entities and quote",
       R"(<quix:tool_param name="a&amp;&quot;b" string="false">1</quix:tool_param>)",
       R"(raw0[{"a&\"b": ] raw0[1])"},
      {"missing name", R"(<quix:tool_param string="false">1</quix:tool_param>)", R"(raw0[{"": ] raw0[1])"},
      // An open tag inside a parameter's text is part of the text.
      {"open tag in text", R"(<quix:tool_param name="s"><quix:tool_param name="t">x</quix:tool_param>)",
       R"(raw0[{"s": ] raw0["] raw0[<quix:tool_param name=\"t\">x"])"},
  };
  for (const Case& c : cases) {
    FilterImpl filter = quix_filter();
    // Each case is one whole call in one write, so its raw pieces must sit between the id and name
    // deltas and the closing '}', with nothing kept afterwards.
    EXPECT_EQ(describe(filter.write_text(kCall + c.param + "</quix:tool_call>")),
              "id0[c1] name0[search] " + c.raw + " raw0[}]")
        << c.name;
    EXPECT_EQ(filter.pending(), "") << c.name;
  }
}

TEST(QuixReader, EntitiesSplitOverWritesAreDecodedWhole) {
  const std::string open = std::string(kCall) + R"(<quix:tool_param name="q">)";
  const std::string head = R"(id0[c1] name0[search] raw0[{"q": ] raw0["])";
  // A write ending in a possible entity beginning sends the text before it and keeps the
  // beginning; the next write completes it, so "&am" then "p;" gives '&', and "&quot" then ";"
  // gives a JSON-escaped quote.
  const std::vector<std::vector<Step>> scripts = {
      {{open + "x&am", head + " raw0[x]", "&am"}, {"p;y", "raw0[&y]", ""}},
      {{open + "x&quot", head + " raw0[x]", "&quot"}, {";", R"(raw0[\"])", ""}},
      // Neither is the beginning of one of the five entities.
      {{open + "x&x", head + " raw0[x&x]", ""}},
      {{open + "x& b", head + " raw0[x& b]", ""}},
      // At the close tag a held beginning is final.
      {{open + "x&am", head + " raw0[x]", "&am"}, {"</quix:tool_param>", R"(raw0[&am"])", ""}},
  };
  for (const auto& script : scripts) {
    FilterImpl filter = quix_filter();
    run_steps(filter, script);
  }
}

TEST(QuixReader, SplitTagsWait) {
  FilterImpl filter = quix_filter();
  // Each tag is held whole until its '>' arrives; "ab<" sends ab and keeps '<', and once the 'c'
  // shows that '<' starts no close tag, "<c" goes out while the new "</quix:tool_pa" is kept.
  run_steps(
      filter,
      {
          {R"(<quix:tool_call id="c1" na)", "", R"(<quix:tool_call id="c1" na)"},
          {R"(me="f"><quix:tool_param name="q")", R"(id0[c1] name0[f])", R"(<quix:tool_param name="q")"},
          {">ab<", R"(raw0[{"q": ] raw0["] raw0[ab])", "<"},  // even a lone '<' may start the close tag
          {"c</quix:tool_pa", "raw0[<c]", "</quix:tool_pa"},
          {"ram>", R"(raw0["])", ""},
          {"</quix:tool_call", "", "</quix:tool_call"},
          {">", "raw0[}]", ""},
      });
}

TEST(QuixReader, TextOutsideAndBetweenTags) {
  FilterImpl filter = quix_filter();
  // Text between a parameter close and the call close is dropped as well, as " more " shows.
  run_steps(filter,
            {
                {" \n\t", "", ""},                     // whitespace between calls is dropped
                {"junk ", "", ""},                     // other text is passed over: it is skipped
                {kCall, "id0[c1] name0[search]", ""},  // with the open tag that follows it in any case
                {"stray text ", "", ""},
                {R"(<quix:tool_param name="n" string="false">1</quix:tool_param> more </quix:tool_call>)",
                 R"(raw0[{"n": ] raw0[1] raw0[}])", ""},
            });
}

TEST(QuixReader, WithoutEntityDecodingParameterTextStaysAsWritten) {
  // Only parameter text stays as written: id, name and parameter name are still decoded, and the
  // trailing "&am" goes out at once because nothing is held for decoding.
  FilterImpl filter = quix_filter({.processed = false, .decode = false, .stream = true});
  run_steps(filter,
            {{R"(<quix:tool_call id="a&amp;b" name="f&lt;g"><quix:tool_param name="x&quot;y">1 &lt; 2 &am)",
              R"(id0[a&b] name0[f<g] raw0[{"x\"y": ] raw0["] raw0[1 &lt; 2 &am])", ""}});
}

TEST(QuixReader, ProcessedModeEmitsNamedValuePieces) {
  FilterImpl filter = quix_filter({.processed = true, .decode = true, .stream = true});
  // Each parameter gives a piece with its decoded name and an empty value, then the opening quote,
  // then its JSON-escaped text; the closing quote comes at the parameter close and the call close
  // gives nothing.
  run_steps(filter,
            {
                {kCall, "id0[c1] name0[search]", ""},
                {R"(<quix:tool_param name="q&amp;" string="true">a "b)",
                 R"(param0(q&)[] param0(q&)["] param0(q&)[a \"b])", ""},
                {R"(</quix:tool_param><quix:tool_param name="n" string="false">[1]</quix:tool_param>)",
                 R"(param0(q&)["] param0(n)[] param0(n)[[1]])", ""},
                {"</quix:tool_call>", "", ""},
            });
}

TEST(QuixReader, WithoutStreamingTheMarkupIsStillFollowed) {
  // The reader used directly with no streaming settings emits nothing but still follows tags and
  // states.
  QuixReader reader;
  FilterSettings settings;
  settings.quix_tool_calls = true;
  const std::string text = std::string(kCall) + R"(<quix:tool_param name="q">a&am)";
  ModeResult result = reader.parse_quix_actions(text, settings);
  EXPECT_TRUE(result.outputs.empty());
  // The three bytes "&am" are left unconsumed even though nothing is emitted, so the caller must
  // give them again.
  EXPECT_EQ(result.consumed, text.size() - 3);
  // The next text starts with the full entity, as the filter would put the held bytes first; both
  // calls are counted and the reader ends outside any call.
  result = reader.parse_quix_actions(
      "&amp;</quix:tool_param></quix:tool_call>" + std::string(kCall) + "</quix:tool_call>", settings);
  EXPECT_TRUE(result.outputs.empty());
  EXPECT_EQ(reader.tool_index(), 2u);
  EXPECT_EQ(reader.state(), QuixState::OutsideToolCall);
  // Empty text consumes nothing.
  EXPECT_EQ(reader.parse_quix_actions("", settings).consumed, 0u);
}

// State and indices carry over from one tool-call section to the next; text left at a section's
// end is dropped by the filter.
TEST(QuixReader, StateAndIndicesAcrossSections) {
  FilterImpl filter = new_filter(FilterOptions().vrn5());
  std::vector<FilterOutput> outputs;
  // The vrn5 preset is fed a thinking block, then a section that ends while "&am" is held; that
  // dropped "&am" is why "hel" is followed straight by "lo".
  for (const char* piece : {"<|START_THINKING|>plan<|END_THINKING|><quix:tool_calls>", kCall,
                            R"(<quix:tool_param name="q">hel&am)", "</quix:tool_calls>",
                            "<quix:tool_calls>lo</quix:tool_param></quix:tool_call>",
                            R"(<quix:tool_call id="c2" name="f"></quix:tool_call></quix:tool_calls>)"}) {
    for (FilterOutput& out : filter.write_text(piece)) {
      // Only tool-call deltas are kept; text outputs are not compared.
      if (out.tool_call_delta) outputs.push_back(std::move(out));
    }
  }
  // The second call gets index 1 though it comes in a new section, so indices are not reset.
  EXPECT_EQ(describe(outputs), R"(id0[c1] name0[search] raw0[{"q": ] raw0["] raw0[hel] raw0[lo"] raw0[}] )"
                               R"(id1[c2] name1[f] raw1[{}])");
}

}  // namespace
}  // namespace orvane_tavrin::parsing
