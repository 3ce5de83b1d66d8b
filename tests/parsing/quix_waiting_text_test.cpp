// Text the quix readers can only wait past: junk outside calls and between tags, tags still missing
// their end, and tags cut off by the end of a section. Such text is passed over or read once, and
// the calls that come out do not depend on how the stream is split into writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parsing/filter.h"
#include "parsing/quix_nested_filter.h"
#include "parsing/regex.h"

namespace orvane_tavrin::parsing {
namespace {

struct Variant {
  bool nested;
  bool processed;
  const char* label;
};
constexpr Variant kVariants[] = {
    {false, false, "flat"},
    {false, true, "flat processed"},
    {true, false, "nested"},
    {true, true, "nested processed"},
};

FilterOptions options_for(const Variant& v) {
  FilterOptions options = FilterOptions().vrn5();
  if (v.nested) options.quix_nested_xml();
  if (v.processed) options.with_stream_processed_params();
  return options;
}

std::vector<AccumulatedToolCall> calls_of(const FilterOptions& options, const std::vector<std::string>& writes) {
  return new_filter(options).process_full(writes).tool_calls;
}

// Splits at character boundaries into pieces of 1 to `max_piece` bytes.
std::vector<std::string> split(const std::string& text, unsigned seed, std::size_t max_piece) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> length(1, max_piece);
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + length(rng));
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// Two calls, written plainly or with junk wherever the reader waits for a tag: text outside calls
// and between tags with beginnings of tags that never complete, stray close tags the state does
// not look for, and (nested) tags with runs of blanks, which are still tags.
std::string markup(bool nested, bool junk) {
  const auto j = [&](const char* text) { return junk ? std::string(text) : std::string(); };
  const std::string section = "<|START_THINKING|>plan<|END_THINKING|><quix:tool_calls>";
  if (!nested) {
    return section + j("a < b > c &amp; <quix:tool_callx <quix:tool_call") +
           R"(<quix:tool_call id="0" name="f">)" + j("x <quix:tool_param> </quix:tool_cal y < ") +
           R"(<quix:tool_param name="s">a &lt; b</quix:tool_param>)" + j(" &am <quix:tool_par") +
           R"(<quix:tool_param name="n" string="false">[1, 2]</quix:tool_param>)" + j("</quix:tool_param>") +
           "</quix:tool_call>" + j(" \n< quix:tool_call x") +
           R"(<quix:tool_call id="1" name="g"></quix:tool_call>)" + j("tail <quix:tool") +
           "</quix:tool_calls>";
  }
  const auto blanks = [&](const char* plain, const char* spaced) {
    return std::string(junk ? spaced : plain);
  };
  return section + j("a < b > c <quix:tool_call> < quix:tool_callx </ quix:value >") +
         blanks(R"(<quix:tool_call id="0" name="f">)", "<\u3000quix:tool_call\n id=\"0\" name=\"f\" >") +
         j("x </quix:value> <quix:value> < quix:valuex </ quix:tool_call y") +
         R"(<quix:value name="s" type="raw">a &lt; b</quix:value>)" + R"(<quix:value name="d" type="dict">)" +
         j("</quix:tool_call> <quix:value>q < </quix:valuex ") +
         blanks(R"(<quix:value name="l" type="list">)", "< quix:value\t\t name=\"l\" type=\"list\">") +
         R"(<quix:value type="json">1</quix:value>)" +
         blanks(R"(<quix:value type="raw">x</quix:value>)",
                "<quix:value type=\"raw\">x</ quix:value\u180E >") +
         "</quix:value>" + j(" < ") + "</quix:value>" + j("\n</quix:value  y") + "</quix:tool_call>" +
         j(" <quix:tool_call") + R"(<quix:tool_call id="1" name="g"></quix:tool_call>)" + j("tail < quix:") +
         "</quix:tool_calls>";
}

TEST(QuixWaitingText, JunkLeavesTheCallsAsWrittenWhateverTheSplit) {
  for (const Variant& v : kVariants) {
    const FilterOptions options = options_for(v);
    const std::vector<AccumulatedToolCall> expected = calls_of(options, {markup(v.nested, false)});
    ASSERT_EQ(expected.size(), 2u) << v.label;
    const std::string junky = markup(v.nested, true);
    EXPECT_EQ(calls_of(options, {junky}), expected) << v.label << ", one write";
    EXPECT_EQ(calls_of(options, split(junky, 0, 1)), expected) << v.label << ", char by char";
    for (unsigned seed = 0; seed < 30; ++seed) {
      EXPECT_EQ(calls_of(options, split(junky, seed, 2 + seed % 9)), expected)
          << v.label << ", seed " << seed;
    }
    FilterImpl whole = new_filter(options);
    EXPECT_EQ(whole.process_full_text(junky).tool_calls, expected) << v.label << ", process_full_text";
  }
}

// A filter inside a tool-call section, without special tokens.
FilterImpl section_filter(bool nested) {
  FilterOptions options;
  options.initial_mode = FilterMode::ToolAction;
  options.settings.quix_tool_calls = true;
  options.with_stream_tool_actions();
  if (nested) options.quix_nested_xml();
  return new_filter(options);
}

// What the filter keeps pending after the writes: never the junk itself, only a beginning of a tag
// (an unfinished tag whole, from its '<').
TEST(QuixWaitingText, OnlyABeginningOfATagStaysPending) {
  struct Case {
    bool nested;
    std::vector<std::string> writes;
    std::string pending;
  };
  const std::string junk(2000, 'x');
  const Case cases[] = {
      {false, {junk, "y", "<quix:tool_"}, "<quix:tool_"},
      {false, {junk, "<quix:tool_call id=\"", junk}, "<quix:tool_call id=\"" + junk},
      {false, {R"(<quix:tool_call id="0" name="f">)", junk, "</quix:tool_c"}, "</quix:tool_c"},
      {false,
       {R"(<quix:tool_call id="0" name="f">)", junk, "<quix:tool_param name=\"", junk},
       "<quix:tool_param name=\"" + junk},
      {true, {junk, "<", " \n", "quix:tool_c"}, "< \nquix:tool_c"},
      {true, {junk, "<quix:tool_callx", junk, "<quix:"}, "<quix:"},
      {true, {junk, "<quix:tool_call  id=\"", junk}, "<quix:tool_call  id=\"" + junk},
      {true, {R"(<quix:tool_call id="0" name="f">)", junk, "</quix:tool_call "}, "</quix:tool_call "},
      {true,
       {R"(<quix:tool_call id="0" name="f"><quix:value name="d" type="dict">)", junk, "<quix:value a", junk},
       "<quix:value a" + junk},
      // In a leaf the text is the value's, and only a beginning of its close tag waits.
      {true,
       {R"(<quix:tool_call id="0" name="f"><quix:value name="s">)", junk, "</", "  quix:val"},
       "</  quix:val"},
  };
  for (const Case& c : cases) {
    FilterImpl filter = section_filter(c.nested);
    for (const std::string& w : c.writes) filter.write_text(w);
    EXPECT_EQ(filter.pending(), c.pending) << c.writes.back();
  }
}

// The filter drops an unfinished tag with the rest of its section; the reader must not take the
// next section for its continuation. Each cut tag is as long as the point of the next section where
// reading on from it would go wrong.
TEST(QuixWaitingText, ATagCutOffByTheEndOfASectionIsDropped) {
  struct Case {
    const char* label;
    bool nested;
    std::string cut;   // the first section, ending inside a tag
    std::string next;  // the next section
    std::string arguments;
  };
  const std::string call = R"(<quix:tool_call id="1" name="g">)";
  const Case cases[] = {
      {"flat call tag", false, R"(<quix:tool_call id="0" name=")" + std::string(40, 'n'),
       call + R"(<quix:tool_param name="q">x</quix:tool_param></quix:tool_call>)", R"({"q": "x"})"},
      {"flat parameter tag", false, call + R"(<quix:tool_param name="nnnnnnnnnn)",
       R"(<quix:tool_param name="q">x</quix:tool_param></quix:tool_call>)", R"({"q": "x"})"},
      {"nested call tag", true, "<" + std::string(25, ' '),
       call + R"(<quix:value name="q">x</quix:value></quix:tool_call>)", R"({"q": "x"})"},
      {"nested value tag", true, call + "<" + std::string(25, ' '),
       R"(<quix:value name="q" type="json">1</quix:value></quix:tool_call>)", R"({"q": 1})"},
      // The leaf goes on in the next section; only the cut close tag is dropped.
      {"nested leaf close tag", true, call + R"(<quix:value name="q">x</)" + std::string(30, ' '),
       "y</quix:value></quix:tool_call>", R"({"q": "xy"})"},
  };
  for (const Case& c : cases) {
    FilterOptions options = FilterOptions().vrn5();
    if (c.nested) options.quix_nested_xml();
    const std::vector<AccumulatedToolCall> calls =
        calls_of(options, {"<quix:tool_calls>" + c.cut, "</quix:tool_calls>", "<quix:tool_calls>" + c.next,
                           "</quix:tool_calls>"});
    ASSERT_EQ(calls.size(), 1u) << c.label;
    EXPECT_EQ(calls[0].id, "1") << c.label;
    EXPECT_EQ(calls[0].name, "g") << c.label;
    EXPECT_EQ(calls[0].arguments, c.arguments) << c.label;
  }
}

// The progress of a possible tag, read in pieces, must agree with the reader's patterns: complete
// exactly where a pattern matches from the '<', and never ruled out where some text still could
// match (here: the rest of the same string).
TEST(TagProgress, AgreesWithThePatternsHoweverTheTextArrives) {
  using Outcome = detail::TagProgress::Outcome;
  struct Kinds {
    std::string_view open_keyword;
    std::string_view close_keyword;
    const char* pattern;  // anchored at the '<'
  };
  const Kinds kinds[] = {
      {"quix:tool_call", {}, R"(\A<\s*quix:tool_call\s+[^>]*>)"},
      {"quix:value", "quix:tool_call", R"(\A(?:<\s*quix:value\s+[^>]*>|</\s*quix:tool_call\s*>))"},
      {"quix:value", "quix:value", R"(\A(?:<\s*quix:value\s+[^>]*>|</\s*quix:value\s*>))"},
      {{}, "quix:value", R"(\A</\s*quix:value\s*>)"},
  };
  const std::vector<std::string> fragments = {
      "<",     "/",     " ",         "\t\n", "\u3000", "\u180E", "\u00a0", "quix:value", "quix:tool_call",
      "quix:", "value", "tool_call", "q",    "x",      ">",      "\"",     "a=\"b\"",    "é",
      "<"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<std::size_t> count(0, 7);
  for (const Kinds& k : kinds) {
    const Regex pattern(k.pattern, "test pattern");
    for (int n = 0; n < 20000; ++n) {
      // Mostly well-begun tags, so that every phase is reached.
      std::string text = n % 2 == 0 ? "<" : (n % 4 == 1 ? "</" : "< ");
      if (n % 3 != 0) text += (n % 5 == 0 ? k.close_keyword : k.open_keyword);
      for (std::size_t i = count(rng); i > 0; --i) text += fragments[pick(rng)];
      detail::TagProgress progress(k.open_keyword, k.close_keyword);
      detail::TagProgress::Result result;
      std::size_t end = 0;
      for (const std::string& piece : split(text, n, 5)) {
        end += piece.size();
        result = progress.read(std::string_view(text).substr(0, end), end - piece.size());
        if (result.outcome != Outcome::Unfinished) break;
      }
      const std::optional<RegexMatch> match = pattern.search(text);
      if (result.outcome == Outcome::Complete) {
        ASSERT_TRUE(match) << text;
        EXPECT_EQ(match->end, result.at) << text;
      } else {
        EXPECT_FALSE(match) << text;
      }
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::parsing
