// However a grounded answer is cut into writes, the merged text and citations are those of one
// write; and the reader's remembered search progress never changes what it reads.
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "parsing/stream_test_support.h"
#include "parsing/citations_filter.h"
#include "parsing/every_cut.h"
#include "parsing/filter.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::parsing {

namespace {

// A stream and what a single write of it must give: content, reasoning and the number of
// citations.
struct Stream {
  const char* name;
  FilterOptions options;
  std::string output;
  std::string content;
  std::string reasoning;
  std::size_t citations;
};

std::vector<Stream> streams() {
  // Five citations, one of them in the thinking section. They sit among multi-byte characters, a
  // stray "<" in "a < b" and an empty cited text.
  const std::string vrn3 =
      "<|START_THINKING|>I check <zq>the docs</zq: 0:[0]> first.<|END_THINKING|>"
      "<|START_RESPONSE|>Paris <zq>is the capital</zq: 0:[1,2],1:[0]> of France; "
      "\xC3\xBCn\xC3\xAF <zq>\xC3\xA7it\xC3\xA9 \xE2\x9C\x93</zq: 2:[3]> and a < b <zq></zq: 0:[4]>. "
      "End <zq>last</zq: 1:[1]><|END_RESPONSE|>";
  const std::string legacy =
      "Relevant Documents: 0,1\nGrounded answer: Paris <zq: 0>is the capital</zq: 1,2> of France; "
      "\xC3\xBCn\xC3\xAF <zq: 3>\xC3\xA7it\xC3\xA9 \xE2\x9C\x93</zq: 3> and a < b <zq: 4></zq: 4>. "
      "End <zq: 1>last</zq: 1>";
  // Both syntaxes must give this content; the vrn3 thinking citation goes to reasoning instead.
  const std::string answer = "Paris is the capital of France; \xC3\xBCn\xC3\xAF \xC3\xA7it\xC3\xA9 \xE2\x9C\x93 and a < b . End last";
  std::vector<Stream> out;
  for (bool hold : {false, true}) {
    FilterOptions v = FilterOptions{}.vrn4();
    FilterOptions r = FilterOptions{}.handle_rag();
    if (hold) {
      v.with_stream_non_grounded_answer();
      r.with_stream_non_grounded_answer();
    }
    // Without stream_non_grounded_answer, entering a grounded answer does not trim its start.
    out.push_back({hold ? "vrn3 syntax, held" : "vrn3 syntax, streamed", v, vrn3, answer, "I check the docs first.", 5});
    out.push_back({hold ? "legacy syntax, held" : "legacy syntax, streamed", r, legacy, hold ? answer : " " + answer, "", 4});
  }
  return out;
}

// An empty cut means a single piece with chunk size 1.
FilterAggregatedResult one_write(const FilterOptions& options, const std::string& output) {
  return every_cut::run(options, output, {});
}

// Turns character indices into a byte substring. i runs up to text.size() inclusive, so an index
// equal to the character count still finds the end. For "éa", byte offsets 0, 2 and 3 are
// characters 0, 1 and 2, so chars(t, 1, 2) is "a".
std::string chars(const std::string& text, std::size_t from, std::size_t to) {
  std::size_t i = 0, start = text.size(), end = text.size(), n = 0;
  for (; i <= text.size(); ++i) {
    if (!utf8::is_char_boundary(text, i) && i < text.size()) continue;
    if (n == from) start = std::min(start, i);
    if (n == to) end = std::min(end, i);
    ++n;
  }
  return start <= end ? text.substr(start, end - start) : "<bad span>";
}

TEST(CitationSplit, OneWriteIsRightAndIndicesPointIntoTheEmittedText) {
  for (const Stream& s : streams()) {
    SCOPED_TRACE(s.name);
    const FilterAggregatedResult r = one_write(s.options, s.output);
    EXPECT_EQ(r.content.value_or(""), s.content);
    EXPECT_EQ(r.reasoning.value_or(""), s.reasoning);
    ASSERT_EQ(r.citations.size(), s.citations);
    for (const FilterCitation& c : r.citations) {
      // Each citation's text must equal the span its indices pick out, taken from the reasoning
      // for thinking citations.
      EXPECT_EQ(chars(c.is_thinking ? *r.reasoning : *r.content, c.start_index, c.end_index), c.text);
      EXPECT_FALSE(c.sources.empty());
    }
  }
}

TEST(CitationSplit, EveryCutGivesTheSameResultAsOneWrite) {
  for (const Stream& s : streams()) {
    SCOPED_TRACE(s.name);
    const FilterAggregatedResult whole = one_write(s.options, s.output);
    // Includes byte cuts inside characters, plus 300 random rounds.
    for (const every_cut::Cut& cut : every_cut::cuts_of(s.output, true, 300)) {
      ASSERT_EQ(every_cut::run(s.options, s.output, cut), whole) << cut.how;
    }
  }
}

// Markup a model gets wrong (stray closing tags, opening tags with something in them, tags inside
// tags) comes out the same however the output is cut.
TEST(CitationSplit, MalformedMarkupGivesTheSameResultHoweverCut) {
  const char* const fragments[] = {"<zq>", "<zq|>", "<zq: 1>", "</zq: 0:[1]>", "</zq: 2>", "</zq: ", "<zq",
                                   "<", ">", "a", " ", "\xC3\xA9", "]"};
  std::mt19937 rng(4242);
  for (int round = 0; round < 1500; ++round) {
    // One round in three uses the legacy syntax, and odd rounds hold unfinished citations. The
    // fixed seed makes any failing round reproducible from its printed output.
    FilterOptions options = round % 3 == 2 ? FilterOptions{}.handle_rag() : FilterOptions{}.vrn4();
    if (round % 2 == 1) options.with_stream_non_grounded_answer();
    std::string output = round % 3 == 2 ? "Grounded answer: " : "<|START_RESPONSE|>";
    for (int i = 0; i < 12; ++i) output += fragments[rng() % std::size(fragments)];
    const FilterAggregatedResult whole = one_write(options, output);
    every_cut::Cut cut;
    for (std::size_t at : every_cut::boundaries(output, true)) {
      // Each byte offset becomes a cut with a chance of one in four.
      if (rng() % 4 == 0) cut.at.push_back(at);
    }
    ASSERT_EQ(every_cut::run(options, output, cut), whole) << "round " << round << ": " << output;
  }
}

// The reader as the filter drives it: the unconsumed text comes back with newer text appended.
// One reader keeps its search progress, the other forgets it before every hand-over.
TEST(CitationSplit, RememberedSearchProgressChangesNothing) {
  const char* const fragments[] = {"<zq>", "<zq", "<", "z", "q", ">", "</zq: ", "</zq", "</", "0:[1]", "1:[2,3]",
                                   ",", ":", "a", "\xC3\xA9", " ", "x<y", "<zq: 1>", "<zq: ", "]"};
  std::mt19937 rng(777);
  for (int round = 0; round < 2000; ++round) {
    FilterSettings settings;
    settings.vrn3_citations = round % 2 == 0;
    // vrn3 is on in even rounds and holding in rounds 2 and 3 mod 4, so all four setting pairs
    // take turns.
    settings.stream_non_grounded_answer = round % 4 >= 2;
    CitationReader remembering, forgetting;
    std::string pending;
    for (int step = 0; step < 40; ++step) {
      pending += fragments[rng() % std::size(fragments)];
      const CitationResult a = remembering.parse_citations(pending, FilterMode::GroundedAnswer, settings);
      // forget_scan drops the remembered progress before each call, so this reader searches the
      // pending text from scratch.
      forgetting.forget_scan();
      const CitationResult b = forgetting.parse_citations(pending, FilterMode::GroundedAnswer, settings);
      ASSERT_EQ(a.output, b.output) << "round " << round << " step " << step << " text " << pending;
      ASSERT_EQ(a.consumed, b.consumed) << "round " << round << " step " << step << " text " << pending;
      ASSERT_EQ(remembering.resume_offset, forgetting.resume_offset);
      ASSERT_EQ(remembering.char_count, forgetting.char_count);
      // Both readers consumed the same amount, so one erase serves the shared pending text.
      pending.erase(0, a.consumed);
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::parsing
