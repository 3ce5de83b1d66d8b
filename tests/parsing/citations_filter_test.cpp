/*
 * Checks how CitationReader turns citation markup into plain text plus FilterCitation records, in
 * the vrn3 form ("<zq>text</zq: tool:[ids],...>") and the legacy form ("<zq: ids>text</zq: ids>"),
 * and how the filter feeds it one section at a time. The streaming tests act as the filter does:
 * they call parse_citations on the pending text, erase the consumed prefix it returns and append
 * newer text, while the reader keeps char_count and resume_offset between calls. The lower-level
 * parsers parse_unsigned, read_citation_sources and find_an_element are also checked on their own.
 * Warnings are compared record by record against a captured log.
 */
#include "parsing/stream_test_support.h"
#include "parsing/citations_filter.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "log/capture_log.h"
#include "parsing/filter.h"

namespace orvane_tavrin::parsing {

namespace {

using testing::CaptureLog;
using testing::LogRecord;

// Sentinel for Case::consumed meaning the whole text. As size_t's maximum it also stands for
// 18446744073709551615 in ParseUnsigned, which holds where size_t is 64 bits.
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
// Log target that every reader warning is expected to carry, even when the filter drives the
// reader.
constexpr const char* kTarget = "orvane_tavrin::parsing::citations_filter";

// Builds an expected citation. Start and end count characters of the emitted text, not bytes: in
// "éü€" plus a cited "ü", the citation spans 2 to 3. is_thinking keeps its default, so thinking
// cases set it afterwards.
FilterCitation cite(std::size_t start, std::size_t end, std::string text, std::vector<Source> sources) {
  FilterCitation c;
  c.start_index = start;
  c.end_index = end;
  c.text = std::move(text);
  c.sources = std::move(sources);
  return c;
}

// hold_unfinished maps to stream_non_grounded_answer. With it, a citation whose closing tag has
// not arrived is held whole instead of having its text streamed.
FilterSettings settings(bool vrn3, bool hold_unfinished = false) {
  FilterSettings s;
  s.vrn3_citations = vrn3;
  s.stream_non_grounded_answer = hold_unfinished;
  return s;
}

// Expected log record for a reader warning: Warn level, the reader's target and the message.
LogRecord warning(std::string message) { return {log::Level::Warn, kTarget, std::move(message)}; }

// Sources written as "0:[1,2],1:[0]": tool 0 with results 1 and 2, and tool 1 with result 0.
const std::vector<Source> kTwoTools = {{0, {1, 2}}, {1, {0}}};

// One hand-over to a fresh reader at the start of a section.
TEST(CitationReader, OneHandOver) {
  struct Case {
    const char* name;
    std::string text;
    bool vrn3;
    bool hold_unfinished;
    std::string out;  // empty: no output
    std::vector<FilterCitation> citations;
    std::size_t consumed;  // kAll: the whole text
    // Byte offset into the text still pending after consumed is removed, up to which an unfinished
    // citation's text has already gone out. For "ab <zq>cd", the reader consumes "ab " (3 bytes),
    // and the remaining "<zq>cd" was streamed to its end, offset 6.
    std::optional<std::size_t> resume_offset;
  };
  // Cases whose consumed value is short of the whole text end in something that may still be a tag
  // or an unfinished citation. That tail is what the filter would present again with newer text
  // appended.
  const Case cases[] = {
      {"vrn3 citation", "<zq>text</zq: 0:[1,2],1:[0]>", true, false, "text", {cite(0, 4, "text", kTwoTools)}, kAll, {}},
      {"text before", "Hello<zq>text</zq: 0:[1,2],1:[0]>", true, false, "Hellotext",
       {cite(5, 9, "text", kTwoTools)}, kAll, {}},
      {"legacy citation", "<zq: 1,2>text</zq: 1,2>", false, false, "text", {cite(0, 4, "text", {{0, {1, 2}}})}, kAll, {}},
      {"legacy ids are not trimmed", "<zq: 1>a</zq: 1, 2>", false, false, "a", {cite(0, 1, "a", {{0, {1}}})}, kAll, {}},
      {"legacy without readable ids", "<zq: ,>a</zq: ,>", false, false, "a", {cite(0, 1, "a", {})}, kAll, {}},
      {"two citations", "A<zq>bc</zq: 0:[0]>D<zq>e</zq: 1:[2]>F", true, false, "AbcDeF",
       {cite(1, 3, "bc", {{0, {0}}}), cite(4, 5, "e", {{1, {2}}})}, kAll, {}},
      {"empty cited text", "x<zq></zq: 0:[1]>", true, false, "x", {cite(1, 1, "", {{0, {1}}})}, kAll, {}},
      {"characters, not bytes", "\xC3\xA9\xE2\x82\xAC<zq>\xC3\xBC</zq: 0:[0]>", true, false,
       "\xC3\xA9\xE2\x82\xAC\xC3\xBC", {cite(2, 3, "\xC3\xBC", {{0, {0}}})}, kAll, {}},
      {"less-than signs that begin no citation", "a < b <b>", true, false, "a < b <b>", {}, kAll, {}},
      {"vrn3 markup under the legacy syntax", "<zq>x", false, false, "<zq>x", {}, kAll, {}},
      // Only what may still be a tag waits; the text before it goes out.
      {"ends with a tag beginning", "abc <z", true, false, "abc ", {}, 4, {}},
      {"opening tag without its '>'", "abc <zq", true, false, "abc ", {}, 4, {}},
      {"legacy opening tag without its '>'", "abc <zq: 1, 2", false, false, "abc ", {}, 4, {}},
      {"unfinished citation streams", "ab <zq>cd", true, false, "ab cd", {}, 3, 6},
      {"closing-tag beginning waits", "<zq>cd</z", true, false, "cd", {}, 0, 6},
      {"closing tag without its '>'", "<zq>cd</zq: 0:[1", true, false, "cd", {}, 0, 6},
      {"legacy unfinished citation streams", "<zq: 1>cd", false, false, "cd", {}, 0, 9},
      {"held under stream_non_grounded_answer", "ab <zq>cd", true, true, "ab ", {}, 3, {}},
      {"complete under stream_non_grounded_answer", "ab <zq>cd</zq: 0:[1]>", true, true, "ab cd",
       {cite(3, 5, "cd", {{0, {1}}})}, kAll, {}},
      {"vrn3 opening that is not <zq>", "x<zq: 1>cd", true, false, "x<zq: 1>cd", {}, kAll, {}},
      {"... nor with a closing tag after it", "<zqa>cd</zq", true, false, "<zqa>cd</zq", {}, kAll, {}},
      {"... not even a complete one", "<zq a>b</zq: 0:[1]>", true, false, "<zq a>b</zq: 0:[1]>", {}, kAll, {}},
      {"... and a citation after it is read", "<zq a>b<zq>c</zq: 0:[1]>", true, false, "<zq a>bc",
       {cite(7, 8, "c", {{0, {1}}})}, kAll, {}},
      {"complete, then unfinished", "<zq>a</zq: 0:[1]> b <zq>c", true, false, "a b c", {cite(0, 1, "a", {{0, {1}}})},
       20, 5},
      {"complete, then held", "<zq>a</zq: 0:[1]> b <zq>c", true, true, "a b ", {cite(0, 1, "a", {{0, {1}}})}, 20, {}},
      {"closing tag before the opening tag's end", "a</zq: 0:[1]> <zq>b", true, false, "a</zq: 0:[1]> b", {}, 14, 5},
      // A tag is decided at the first character it cannot hold: what was read of it is text, and
      // the reading goes on from that character.
      {"'<zq' and a blank", "see <zq and <zq>d</zq: 0:[2]> e", true, false, "see <zq and d e",
       {cite(12, 13, "d", {{0, {2}}})}, kAll, {}},
      {"... held alike", "see <zq and <zq>d</zq: 0:[2]> e", true, true, "see <zq and d e",
       {cite(12, 13, "d", {{0, {2}}})}, kAll, {}},
      {"'<zq' and a tag", "<zq<zq>d</zq: 0:[2]>", true, false, "<zqd", {cite(3, 4, "d", {{0, {2}}})}, kAll, {}},
      {"closing tag cut short by a letter", "<zq>a</zq: 0:[1] and 5 > 3", true, false, "a</zq: 0:[1] and 5 > 3", {}, 0,
       26},
      {"... and the next one closes the citation", "<zq>a</zq: 0:[1] b</zq: 0:[2]>", true, false, "a</zq: 0:[1] b",
       {cite(0, 14, "a</zq: 0:[1] b", {{0, {2}}})}, kAll, {}},
      {"... cut short by the next tag", "<zq>a</zq: 0:[1<zq>b</zq: 1:[2]>", true, false, "a</zq: 0:[1<zq>b",
       {cite(0, 16, "a</zq: 0:[1<zq>b", {{1, {2}}})}, kAll, {}},
      {"legacy closing tag with Vorn 3 ids", "<zq: 1>a</zq: 0:[1]>", false, false, "a</zq: 0:[1]>", {}, 0, 20},
      {"legacy opening tag with a letter", "<zq: x>a</zq: 1>", false, false, "<zq: x>a</zq: 1>", {}, kAll, {}},
      {"legacy opening tag cut short by a tag", "<zq: 1<zq: 2>a</zq: 3>", false, false, "<zq: 1a",
       {cite(6, 7, "a", {{0, {3}}})}, kAll, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reader per case, so char_count starts at zero and indices count from the start of the
    // text.
    CitationReader reader;
    const CitationResult r = reader.parse_citations(c.text, FilterMode::GroundedAnswer, settings(c.vrn3, c.hold_unfinished));
    // No output is expected only when the case has neither text nor citations. An empty cited text
    // still yields output through the text around it.
    if (c.out.empty() && c.citations.empty()) {
      EXPECT_FALSE(r.output.has_value());
    } else {
      ASSERT_TRUE(r.output.has_value());
      EXPECT_EQ(r.output->text, c.out);
      EXPECT_EQ(r.output->citations, c.citations);
    }
    // kAll becomes the text's byte size here.
    EXPECT_EQ(r.consumed, c.consumed == kAll ? c.text.size() : c.consumed);
    // resume_offset stays unset when nothing is mid-stream: after complete citations, after plain
    // text, or when a citation is held under stream_non_grounded_answer.
    EXPECT_EQ(reader.resume_offset, c.resume_offset);
  }
}

// The preset char_count of 10 stands for characters already emitted in this section. "ab" brings
// it to 12, so the citation of "c" spans 12 to 13 and the count ends at 13. Thinking mode marks
// the citation is_thinking.
TEST(CitationReader, ThinkingCitationsAreMarkedAndIndicesContinueFromCharCount) {
  CitationReader reader;
  reader.char_count = 10;
  const CitationResult r = reader.parse_citations("ab<zq>c</zq: 0:[1]>", FilterMode::Thinking, settings(true));
  ASSERT_TRUE(r.output.has_value());
  FilterCitation expected = cite(12, 13, "c", {{0, {1}}});
  expected.is_thinking = true;
  EXPECT_EQ(r.output->citations, std::vector<FilterCitation>{expected});
  EXPECT_EQ(reader.char_count, 13u);
}

// An unfinished citation streamed over several hand-overs, the way the filter presents pending text.
TEST(CitationReader, StreamedCitationCompletesWithTheSameIndices) {
  CitationReader reader;
  std::string pending;
  std::string emitted;
  std::vector<FilterCitation> citations;
  // The cut makes "</z" and then "</zq: 0:[1,2],1:[0]" wait as possible closing-tag beginnings
  // while "te" and "xt" go out; only the final ">" completes the tag.
  for (const char* piece : {"Hi ", "<zq>", "te", "xt</z", "q: 0:[1,2],1:[0]", "> ok"}) {
    pending += piece;
    CitationResult r = reader.parse_citations(pending, FilterMode::GroundedAnswer, settings(true));
    if (r.output) {
      emitted += r.output->text;
      for (auto& c : r.output->citations) citations.push_back(c);
    }
    // Dropping the consumed prefix is the caller's part. resume_offset then tells the reader how
    // much of the re-presented citation text has already gone out, and the expected "Hi text ok"
    // confirms that none of it is emitted twice.
    pending.erase(0, r.consumed);
  }
  EXPECT_EQ(emitted, "Hi text ok");
  // Indices 3 to 7 are what a single write would give, since "Hi " is three characters.
  EXPECT_EQ(citations, std::vector<FilterCitation>{cite(3, 7, "text", kTwoTools)});
  EXPECT_EQ(pending, "");
  // Once the closing tag completes the citation, resume_offset is cleared.
  EXPECT_FALSE(reader.resume_offset.has_value());
}

// parse_unsigned accepts ASCII digits, with at most one leading '+' and any leading zeros, up to
// size_t's maximum. Empty text, a lone sign, '-', whitespace on either side, a second sign,
// exponents, non-ASCII digits and overflow all give nullopt.
TEST(CitationReader, ParseUnsigned) {
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {"0", 0},         {"+7", 7},          {"007", 7},        {"18446744073709551615", kAll},
      {"18446744073709551616", {}},         {"99999999999999999999", {}},        {"", {}},
      {"+", {}},        {"-1", {}},         {"-0", {}},        {" 1", {}},
      {"1 ", {}},       {"++1", {}},        {"1e3", {}},       {"\xD9\xA1", {}},  // Arabic-Indic one
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_unsigned(text), value) << '"' << text << '"';
  // The list drops empty entries and entries that parse_unsigned rejects (" 3" because of its
  // space, and "x"), and keeps the order: 1, 2, 4.
  EXPECT_EQ(convert_string_to_int_list("1,,+2, 3,x,4,"), (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_TRUE(convert_string_to_int_list("").empty());
}

// In vrn3, the ids are comma-separated "tool:[results]" entries with blanks trimmed. In legacy,
// the ids are one untrimmed comma list that becomes tool 0's results.
TEST(CitationReader, ClosingTagSources) {
  struct Case {
    const char* ids;
    bool vrn3;
    std::vector<Source> sources;
    std::vector<std::string> warnings;
  };
  // Shared message for an entry whose result list has an unreadable or empty item. The entry is
  // still kept, with the results that did read.
  const std::string result_index = "Invalid citation result index";
  // A bad tool index drops its entry with a warning, and a wrong count of ':' parts drops it with
  // that count in the message. An entry with no ']' is dropped silently. Legacy ids yield no
  // source when no item reads.
  const Case cases[] = {
      {"0:[1,2],1:[0]", true, kTwoTools, {}},
      {" 0 :[ 1 , 2 ] ", true, {{0, {1, 2}}}, {}},
      {",,0:[1],,1:[2]", true, {{0, {1}}, {1, {2}}}, {}},
      {"+1:[+2]", true, {{1, {2}}}, {}},
      {"0:[1,x,2]", true, {{0, {1, 2}}}, {result_index}},
      {"0:[]", true, {{0, {}}}, {result_index}},
      {"0: [1]", true, {{0, {}}}, {result_index}},  // only leading '[' are removed, before trimming
      {"x:[1],1:[2]", true, {{1, {2}}}, {"Invalid citation tool index"}},
      {"-1:[1]", true, {}, {"Invalid citation tool index"}},
      {"0:1:[2]", true, {}, {"Invalid citation, not 2 elements after split on ':': len=3"}},
      {"[1]", true, {}, {"Invalid citation, not 2 elements after split on ':': len=1"}},
      {"0:[1", true, {}, {}},  // nothing before a "]"
      {"", true, {}, {}},
      {"1,2", false, {{0, {1, 2}}}, {}},
      {"1, 2", false, {{0, {1}}}, {}},
      {"a,b", false, {}, {}},
      {"0:[1]", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    // A fresh capture per case, so the expected list holds only this call's records; an empty list
    // means no warning at all.
    CaptureLog log;
    EXPECT_EQ(read_citation_sources(c.ids, c.vrn3), c.sources);
    std::vector<LogRecord> expected;
    for (const auto& w : c.warnings) expected.push_back(warning(w));
    EXPECT_EQ(log.records(), expected);
  }
}

// find_an_element gives the byte offsets of a tag's '<' and of its closing '>', plus the sources
// in its ids. In "a<zq: 1,2>b", '<' is at 1 and '>' is at 9.
TEST(CitationReader, FindAnElement) {
  const CitationElement legacy = find_an_element("a<zq: 1,2>b", opening_tag(false));
  EXPECT_EQ(legacy.start, 1u);
  EXPECT_EQ(legacy.end, 9u);
  EXPECT_EQ(legacy.sources, (std::vector<Source>{{0, {1, 2}}}));

  const CitationElement closing = find_an_element("x</zq: 0:[3]> y </zq: 1:[4]>", closing_tag(true));
  EXPECT_EQ(closing.start, 1u);
  EXPECT_EQ(closing.end, 12u);
  EXPECT_EQ(closing.sources, (std::vector<Source>{{0, {3}}}));

  // A tag beginning with no '>' yet sets start but leaves end unset, so the caller can wait for
  // more text.
  const CitationElement partial = find_an_element("ab</zq", closing_tag(true));
  EXPECT_EQ(partial.start, 2u);
  EXPECT_FALSE(partial.end.has_value());

  const CitationElement waiting = find_an_element("ab</zq: 0:[1, 2", closing_tag(true));
  EXPECT_EQ(waiting.start, 2u);
  EXPECT_FALSE(waiting.end.has_value());

  // The 'x' ends the first closing tag, and the search goes on to the next '<' at 9 and its '>' at
  // 20.
  const CitationElement after_a_false_one = find_an_element("</zq: 0:x</zq: 1:[2]>", closing_tag(true));
  EXPECT_EQ(after_a_false_one.start, 9u);
  EXPECT_EQ(after_a_false_one.end, 20u);
  EXPECT_EQ(after_a_false_one.sources, (std::vector<Source>{{1, {2}}}));

  // Under vrn3, neither a blank inside "<zq b>" nor the legacy "<zq: 1>" makes an opening tag, so
  // neither offset is set.
  for (const char* text : {"a > b", "a <zq b>", "a <zq: 1>"}) {
    const CitationElement none = find_an_element(text, opening_tag(true));
    EXPECT_FALSE(none.start.has_value()) << text;
    EXPECT_FALSE(none.end.has_value()) << text;
  }
}

// A stray closing tag before a citation stays in the text; the citation after it is read as it
// streams, and the stray tag is reported once.
TEST(CitationReader, ClosingTagBeforeOpeningTagEndStaysTextAndWarnsOnce) {
  // The stray closing tag is decided in the first hand-over, so the warning quotes that call's
  // pending text, and later hand-overs do not repeat it.
  CaptureLog log;
  CitationReader reader;
  std::string pending;
  std::string out;
  std::vector<FilterCitation> citations;
  for (const char* more : {"a</zq: 0:[1]> <zq>b", " c", "</zq: 0:[2]> d"}) {
    pending += more;
    const CitationResult r = reader.parse_citations(pending, FilterMode::GroundedAnswer, settings(true));
    if (r.output) {
      out += r.output->text;
      for (const auto& c : r.output->citations) citations.push_back(c);
    }
    pending.erase(0, r.consumed);
  }
  EXPECT_EQ(out, "a</zq: 0:[1]> b c d");
  // "b c" runs from 14 to 17 ("a</zq: 0:[1]> " is 14 characters) across three hand-overs, and it
  // takes its sources from the closing tag in the third.
  EXPECT_EQ(citations, std::vector{cite(14, 17, "b c", {{0, {2}}})});
  EXPECT_EQ(log.records(), std::vector<LogRecord>{warning(
                               "Invalid citation: text=a</zq: 0:[1]> <zq>b, start_first_id=14, start_last_id=1")});
}

// ---- Through the filter ----

FilterOptions vrn4(bool hold_unfinished) {
  // Filter options from vrn4(); hold_unfinished also turns on stream_non_grounded_answer.
  FilterOptions o = FilterOptions{}.vrn4();
  if (hold_unfinished) o.with_stream_non_grounded_answer();
  return o;
}

// One aggregated result per write, so each write's own output can be checked; r[0] belongs to the
// section token.
std::vector<FilterAggregatedResult> write_each(FilterImpl& f, const std::vector<std::string>& writes) {
  std::vector<FilterAggregatedResult> results;
  for (const auto& w : writes) results.push_back(aggregate(f.write_text(w)));
  return results;
}

// When streamed, "te" and "xt" go out as they arrive, and the citation comes with the closing
// tag's write, which has no content; its indices count from the response start. When held, the
// text and the citation come out together with the closing tag.
TEST(CitationFilter, CitationInPiecesStreamsItsTextUnlessUnfinishedCitationsAreHeld) {
  const std::vector<std::string> writes = {"<|START_RESPONSE|>", "<zq>", "te", "xt", "</zq: 0:[1,2],1:[0]>"};
  {
    FilterImpl f = new_filter(vrn4(false));
    const auto r = write_each(f, writes);
    EXPECT_EQ(r[2].content, "te");
    EXPECT_EQ(r[3].content, "xt");
    EXPECT_FALSE(r[4].content.has_value());
    EXPECT_TRUE(r[3].citations.empty());
    EXPECT_EQ(r[4].citations, std::vector<FilterCitation>{cite(0, 4, "text", kTwoTools)});
  }
  {
    FilterImpl f = new_filter(vrn4(true));
    const auto r = write_each(f, writes);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(r[i].content.has_value()) << i;
    EXPECT_EQ(r[4].content, "text");
    EXPECT_EQ(r[4].citations, std::vector<FilterCitation>{cite(0, 4, "text", kTwoTools)});
  }
}

// "</zq" is held in the second write because it may begin the closing tag. The "x" shows it does
// not, so it goes out with " cd", and the citation spans all 10 characters of "ab</zqx cd".
TEST(CitationFilter, HeldClosingTagBeginningComesOutWhenItIsNoTag) {
  FilterImpl f = new_filter(vrn4(false));
  const auto r = write_each(f, {"<|START_RESPONSE|><zq>ab", "</zq", "x cd", "</zq: 0:[5]>"});
  EXPECT_EQ(r[0].content, "ab");
  EXPECT_FALSE(r[1].content.has_value());
  EXPECT_EQ(r[2].content, "</zqx cd");
  EXPECT_EQ(r[3].citations, std::vector<FilterCitation>{cite(0, 10, "ab</zqx cd", {{0, {5}}})});
}

// Citation indices restart in each section: the thought spans 2 to 5 in the reasoning, "b" spans 1
// to 2 in the first response, and "c" spans 2 to 3 in the second, even though the contents join
// into "Abxyc". Without stream_tool_actions, the reasoning and its citation are gone, leaving two
// citations.
TEST(CitationFilter, SectionsRestartIndicesAndThinkingNeedsStreamToolActions) {
  const std::string output =
      "I <zq>saw</zq: 0:[0]> it<|END_THINKING|><|START_RESPONSE|>A<zq>b</zq: 0:[1]><|END_RESPONSE|>"
      "<|START_RESPONSE|>xy<zq>c</zq: 0:[2]><|END_RESPONSE|>";
  FilterCitation thought = cite(2, 5, "saw", {{0, {0}}});
  thought.is_thinking = true;
  FilterImpl f = new_filter(vrn4(false));
  const FilterAggregatedResult r = f.process_full_text(output);
  EXPECT_EQ(r.reasoning, "I saw it");
  EXPECT_EQ(r.content, "Abxyc");
  EXPECT_EQ(r.citations, (std::vector<FilterCitation>{thought, cite(1, 2, "b", {{0, {1}}}), cite(2, 3, "c", {{0, {2}}})}));

  FilterOptions quiet = vrn4(false);
  quiet.settings.stream_tool_actions = false;
  FilterImpl g = new_filter(quiet);
  const FilterAggregatedResult q = g.process_full_text(output);
  EXPECT_FALSE(q.reasoning.has_value());
  EXPECT_EQ(q.citations.size(), 2u);
}

// The last hand-over of a section (at the end of the stream or before the next special token)
// emits what the reader still holds, and nothing that already went out.
TEST(CitationFilter, LastHandOverOfASection) {
  // With chunk size 1, each write goes straight to the reader, so the step that ends the section
  // shows exactly what was still held. The "citation, then held" case uses chunk size 9 instead.
  struct Case {
    const char* name;
    bool hold_unfinished;
    std::size_t chunk_size;
    std::vector<std::string> writes;
    std::string content;  // of the whole stream
    std::string last;     // of the step that ends the section: the flush, or the write with the token
  };
  const Case cases[] = {
      {"streamed unfinished citation", false, 1, {"ab <zq>cd"}, "ab cd", ""},
      {"held closing-tag beginning", false, 1, {"<zq>cd</zq"}, "cd</zq", "</zq"},
      {"unfinished citation held whole", true, 1, {"ab <zq>cd"}, "ab <zq>cd", "<zq>cd"},
      {"opening tag without its '>'", false, 1, {"ab <zq"}, "ab <zq", "<zq"},
      {"citation, then held text", true, 9, {"<zq>a</zq: 0:[1]> b <zq>c"}, "a b <zq>c", "a b <zq>c"},
      {"held citation before a token", true, 1, {"ab <zq>cd", "<|END_RESPONSE|>"}, "ab <zq>cd", "<zq>cd"},
      {"streamed citation before a token", false, 1, {"ab <zq>c", "d<|END_RESPONSE|>"}, "ab cd", "d"},
      {"less-than sign before a token", false, 1, {"a <", "<|END_RESPONSE|>"}, "a <", " <"},
      {"closing tag before the opening tag", false, 1, {"x </zq: 0:[1]> y <zq>z</zq: 0:[2]> w<|END_RESPONSE|>"},
       "x </zq: 0:[1]> y z w", "x </zq: 0:[1]> y z w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterOptions o = vrn4(c.hold_unfinished);
    o.with_chunk_size(c.chunk_size);
    FilterImpl f = new_filter(o);
    // The section token's own write is counted into the content as well.
    std::string content = aggregate(f.write_text("<|START_RESPONSE|>")).content.value_or("");
    std::string last;
    for (const auto& w : c.writes) {
      last = aggregate(f.write_text(w)).content.value_or("");
      content += last;
    }
    const std::string flushed = f.flush_partials().content.value_or("");
    content += flushed;
    // When no write ends with the end token, the section ends at the flush, so the flush is the
    // last step.
    if (!c.writes.back().ends_with("<|END_RESPONSE|>")) last = flushed;
    EXPECT_EQ(content, c.content);
    EXPECT_EQ(last, c.last);
  }
}

// ":[1]" has no tool index and is dropped with a warning. "0:[2,,3]" keeps 2 and 3 but warns for
// the empty result. Both warnings carry the reader's target even though the filter makes the call.
TEST(CitationFilter, WarningsNameTheReadersTarget) {
  CaptureLog log;
  FilterImpl f = new_filter(vrn4(false));
  const FilterAggregatedResult r = f.process_full_text("<|START_RESPONSE|><zq>a</zq: :[1],0:[2,,3]><|END_RESPONSE|>");
  EXPECT_EQ(r.citations, std::vector<FilterCitation>{cite(0, 1, "a", {{0, {2, 3}}})});
  EXPECT_EQ(log.records(),
            (std::vector<LogRecord>{warning("Invalid citation tool index"), warning("Invalid citation result index")}));
}

}  // namespace
}  // namespace orvane_tavrin::parsing
