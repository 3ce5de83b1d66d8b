/*
 * Tests FilterImpl, which sorts a model's output into content, reasoning, citations and search
 * queries by special tokens, stops and headings, however the output is split into writes. Each
 * write returns FilterOutput deltas that aggregate merges. Text that may still begin a key stays
 * in pending() until a later write or flush_partials decides it. The tests cover that holding,
 * chunk batching, stops, trimming, UTF-8 repair with logged warnings, and that the merged result
 * does not depend on the split.
 */
#include "parsing/filter.h"

#include <gtest/gtest.h>

#include <random>

#include "log/capture_log.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::parsing {
namespace {

using M = FilterMode;

// Options whose special tokens are only the given ones, each mapped to the mode it switches to.
FilterOptions tokens(std::initializer_list<std::pair<const char*, M>> entries) {
  FilterOptions o;
  for (const auto& [k, m] : entries) o.special_tokens[k] = m;
  return o;
}

// Content of one write's deltas, or nullopt when the write emitted none.
std::optional<std::string> content_of(FilterImpl& f, std::string_view text) {
  return aggregate(f.write_text(text)).content;
}

TEST(Filter, HoldsBackOnlyWhatMayStillBeAKey) {
  FilterOptions o = tokens({{"<|START_THINKING|>", M::Thinking}});
  o.with_stream_tool_actions();
  FilterImpl f = new_filter(o);
  // "<|START_" is a prefix of the key, so only "Hi " goes out. Completing the key switches to
  // Thinking, whose text is reasoning with its leading space dropped.
  EXPECT_EQ(content_of(f, "Hi <|START_"), "Hi ");
  EXPECT_EQ(f.pending(), "<|START_");
  FilterAggregatedResult r = aggregate(f.write_text("THINKING|> hmm"));
  EXPECT_FALSE(r.content);
  EXPECT_EQ(r.reasoning, "hmm");

  // Each "a" might begin the stop "ab" only until the next write shows it does not.
  FilterImpl g = new_filter(FilterOptions{}.with_exclusive_stops({"ab"}));
  // Each new "a" releases the one held before it and is held in turn. The final "b" completes the
  // exclusive stop "ab", so the held "a" never comes out and the filter is done.
  EXPECT_FALSE(content_of(g, "a"));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(content_of(g, "a"), "a");
  EXPECT_EQ(g.pending(), "a");
  EXPECT_FALSE(content_of(g, "b"));
  EXPECT_TRUE(g.done());
}

TEST(Filter, ChunkSizeBatchesHandOversButNotTokens) {
  // With chunk size 3, the writes wait until three characters have arrived, then go out together.
  FilterImpl f = new_filter(FilterOptions{}.with_chunk_size(3));
  EXPECT_TRUE(f.write_text("a").empty());
  EXPECT_TRUE(f.write_text("b").empty());
  EXPECT_EQ(content_of(f, "c"), "abc");

  FilterOptions o = tokens({{"<T>", M::Ignore}});
  o.with_chunk_size(3);
  FilterImpl g = new_filter(o);
  EXPECT_TRUE(g.write_text("a").empty());
  // The token forces the pending "ab" out at once, and "c" falls into Ignore mode.
  EXPECT_EQ(content_of(g, "b<T>c"), "ab");  // the text before the token goes at once

  // Sizes 0 and 1 both hand each write over at once.
  for (std::size_t size : {0u, 1u}) {
    FilterImpl h = new_filter(FilterOptions{}.with_chunk_size(size));
    EXPECT_EQ(content_of(h, "x"), "x");
  }
}

TEST(Filter, Stops) {
  struct Case {
    const char* name;
    FilterOptions options;
    std::vector<std::string> writes;
    std::optional<std::string> content;
  };
  // Exclusive stops drop their own text, while inclusive ones keep it. Under handle_rag, text
  // before a stop still comes out as content, both in Ignore mode and in a non-streamed answer.
  const std::vector<Case> cases = {
      {"exclusive first", FilterOptions{}.with_exclusive_stops({"STOP"}), {"STOP more"}, std::nullopt},
      {"exclusive after text", FilterOptions{}.with_exclusive_stops({"STOP"}), {"Hi ", "there  STOP"},
       "Hi there  "},
      {"exclusive trimmed", FilterOptions{}.with_exclusive_stops({"STOP"}).with_right_trimmed().with_left_trimmed(),
       {"  Hi  STOP"}, "Hi"},
      {"exclusive split", FilterOptions{}.with_exclusive_stops({"STOP"}), {"Hi ST", "OP x"}, "Hi "},
      {"inclusive", FilterOptions{}.with_inclusive_stops({"STOP"}), {"Hi STOP x"}, "Hi STOP"},
      {"inclusive first", FilterOptions{}.with_inclusive_stops({"STOP"}), {"STOP x"}, "STOP"},
      {"ignored text before stop", FilterOptions{}.handle_rag().with_exclusive_stops({"<end>"}),
       {"ignored<end>"}, "ignored"},
      {"non-streamed answer before stop", FilterOptions{}.handle_rag().with_exclusive_stops({"<end>"}),
       {"Answer: held<end>"}, "held"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterImpl f = new_filter(c.options);
    std::vector<FilterOutput> outputs;
    for (const auto& w : c.writes) {
      for (auto& o : f.write_text(w)) outputs.push_back(std::move(o));
    }
    EXPECT_EQ(aggregate(outputs).content, c.content);
    // After a stop the filter is done, and later writes and the flush yield nothing.
    EXPECT_TRUE(f.done());
    EXPECT_TRUE(f.write_text("more").empty());
    EXPECT_EQ(f.flush_partials(), FilterAggregatedResult{});
  }
}

TEST(Filter, EmptyStopEndsTheStreamWhereItStarts) {
  // An empty stop matches at offset 0, so nothing is emitted.
  FilterImpl f = new_filter(FilterOptions{}.with_exclusive_stops({""}));
  EXPECT_TRUE(f.write_text("plain").empty());
  EXPECT_TRUE(f.done());

  // A longer key at offset 0 wins, and waits while it is only partly there.
  FilterOptions o = tokens({{"<A>", M::Ignore}});
  o.with_exclusive_stops({""});
  FilterImpl g = new_filter(o);
  // "<A" may still become the longer key at offset 0, so the filter waits. Once "<A>" is complete,
  // that key wins, switching to Ignore, and the filter is done.
  EXPECT_TRUE(g.write_text("<A").empty());
  EXPECT_FALSE(g.done());
  EXPECT_TRUE(g.write_text(">x").empty());
  EXPECT_EQ(g.current_mode(), M::Ignore);
  EXPECT_TRUE(g.done());
}

TEST(Filter, AnswerInsideAnswerIsText) {
  FilterImpl f = new_filter(FilterOptions{}.handle_rag());
  EXPECT_FALSE(f.write_text("Grounded answer: ").size());
  // The held space comes first: entering the answer re-arms left trimming only when non-grounded
  // answers are streamed.
  EXPECT_EQ(content_of(f, "The Answer: 42"), " The Answer: 42");
  EXPECT_EQ(f.current_mode(), M::GroundedAnswer);
}

TEST(Filter, KeysAfterAnswerTextInsideAnAnswerAreActedOn) {
  // A streamed citation must not carry text past a heading that is recognised later.
  const std::string output = "Grounded answer: The Answer: <zq: 0>abc Grounded answer: fresh start";
  FilterImpl whole = new_filter(FilterOptions{}.handle_rag());
  const FilterAggregatedResult expected = whole.process_full(std::vector<std::string>{output});
  ASSERT_TRUE(expected.content);
  EXPECT_EQ(expected.content->find("fresh start"), expected.content->rfind("fresh start"));
  EXPECT_EQ(expected.content->find("Grounded answer:"), std::string::npos);
  // Every two-piece split must match a single write, in which "fresh start" appears once and no
  // heading leaks into the content.
  for (std::size_t cut = 1; cut < output.size(); ++cut) {
    FilterImpl f = new_filter(FilterOptions{}.handle_rag());
    EXPECT_EQ(f.process_full(std::vector<std::string>{output.substr(0, cut), output.substr(cut)}), expected) << cut;
  }
}

// Text before "Search:" is dropped, "|||" ends a query, and a leading blank is trimmed. The
// unfinished "third" comes out only at the flush.
TEST(Filter, SearchQueries) {
  FilterImpl f = new_filter(FilterOptions{}.handle_search_query());
  std::vector<FilterOutput> outs = f.write_text("junk Search: first query|||");
  for (auto& o : f.write_text(" second")) outs.push_back(o);
  for (auto& o : f.write_text("\n")) outs.push_back(o);
  for (auto& o : f.write_text("|||")) outs.push_back(o);  // an empty query does not advance the index
  for (auto& o : f.write_text("third")) outs.push_back(o);
  for (auto& o : f.flush_partials().search_queries) {
    // Flushed queries are wrapped as deltas so that aggregate merges them with the rest.
    FilterOutput out;
    out.search_query_delta = o;
    outs.push_back(out);
  }
  FilterAggregatedResult r = aggregate(outs);
  EXPECT_FALSE(r.content);
  const std::vector<SearchQueryDelta> expected = {{0, "first query"}, {1, "second"}, {2, "third"}};
  EXPECT_EQ(r.search_queries, expected);
}

// The reasoning loses its trailing space. With stream_tool_actions off, the thinking section
// yields nothing and the answer is unchanged.
TEST(Filter, ReasoningNeedsStreamToolActions) {
  const char* output = "<|START_THINKING|>Let me think. <|END_THINKING|><|START_RESPONSE|>Answer.<|END_RESPONSE|>";
  FilterImpl f = new_filter(FilterOptions{}.vrn4());
  FilterAggregatedResult r = f.process_full_text(output);
  EXPECT_EQ(r.reasoning, "Let me think.");
  EXPECT_EQ(r.content, "Answer.");

  FilterOptions custom = FilterOptions{}.vrn4();
  custom.settings.stream_tool_actions = false;
  FilterImpl g = new_filter(custom);
  r = g.process_full_text(output);
  EXPECT_FALSE(r.reasoning);
  EXPECT_EQ(r.content, "Answer.");
}

TEST(Filter, ThinkingTurnsRightTrimmingOnForGood) {
  FilterOptions o = tokens({{"<T>", M::Thinking}, {"<P>", M::PlainText}});
  FilterImpl f = new_filter(o);
  // Before any thinking section, trailing blanks go out as they are.
  EXPECT_EQ(content_of(f, "a  "), "a  ");
  f.write_text("<T>x<P>");
  // After the thinking section, right trimming holds trailing blanks in pending, and "c" then
  // shows they were inner text.
  EXPECT_EQ(content_of(f, "b  "), "b");
  EXPECT_EQ(f.pending(), "  ");
  EXPECT_EQ(content_of(f, "c"), "  c");
}

TEST(Filter, UnfinishedTokenComesOutAtFlush) {
  FilterImpl f = new_filter(FilterOptions{}.vrn4().start_in_answer());
  // The unfinished "<|END_" and the blank before it wait; at the flush they come out as text.
  EXPECT_EQ(content_of(f, "Done <|END_"), "Done");
  EXPECT_EQ(f.flush_partials().content, " <|END_");
  EXPECT_TRUE(f.done());
}

TEST(Filter, LeftTrimming) {
  // Whitespace before the first visible character is dropped across writes, but after that
  // character leading blanks stay.
  FilterImpl f = new_filter(FilterOptions{}.with_left_trimmed());
  EXPECT_TRUE(f.write_text("  \n ").empty());
  EXPECT_EQ(content_of(f, " a b "), "a b ");
  EXPECT_EQ(content_of(f, " c"), " c");
}

TEST(Filter, RightTrimmingHoldsUnicodeWhitespace) {
  FilterImpl f = new_filter(FilterOptions{}.with_right_trimmed());
  // U+3000 and U+00A0 count as whitespace for right trimming, and they are held until "b" shows
  // they are inner text.
  EXPECT_EQ(content_of(f, "a\xE3\x80\x80"), "a");  // U+3000 IDEOGRAPHIC SPACE
  EXPECT_EQ(content_of(f, "\xC2\xA0" "b"), "\xE3\x80\x80\xC2\xA0" "b");
  // Nothing is held after "b", so the flush has no content.
  EXPECT_FALSE(f.flush_partials().content);
}

// Bytes of one character in several writes are joined; bytes that can never be a character become
// U+FFFD with a warning record, at the end of the stream too.
TEST(Filter, InvalidUtf8) {
  // Each warning lists in decimal the bytes of the span that could not be decoded, which in these
  // cases include valid bytes next to the bad ones.
  struct Case {
    std::vector<std::string> writes;
    std::string content;
    std::vector<std::string> warned;  // the bytes each warning names
  };
  const std::string r = "\xEF\xBF\xBD";
  // "\xC0" can begin no character and is replaced at once, while the "\xE2\x82" after it still
  // joins the "\xAC" from the next write.
  const std::vector<Case> cases = {
      {{"ab\xE2\x82", "\xAC"}, "ab\xE2\x82\xAC", {}},
      {{"\xF0\x9F", "\x98", "\x80!"}, "\xF0\x9F\x98\x80!", {}},
      {{"ab\xFF" "c"}, "ab" + r + "c", {"[97, 98, 255, 99]"}},
      {{"a\xE2\x82", "z"}, "a" + r + "z", {"[226, 130, 122]"}},
      {{"a\xC0\xE2\x82", "\xAC"}, "a" + r + "\xE2\x82\xAC", {"[97, 192]"}},
      {{"a\xE2\x82"}, "a" + r, {"[226, 130]"}},  // unfinished at the end of the stream
  };
  for (const Case& c : cases) {
    testing::CaptureLog log;
    FilterImpl f = new_filter(FilterOptions{});
    std::vector<FilterOutput> outputs;
    for (const auto& w : c.writes) {
      for (auto& o : f.write_text(w)) outputs.push_back(std::move(o));
    }
    std::string content = aggregate(std::move(outputs)).content.value_or("");
    content += f.flush_partials().content.value_or("");
    EXPECT_EQ(content, c.content);
    std::vector<testing::LogRecord> expected;
    for (const auto& bytes : c.warned) {
      // Filter warnings carry the filter's own log target, not the citation reader's.
      expected.push_back({log::Level::Warn, "orvane_tavrin::parsing::filter", "emitting invalid utf8: " + bytes});
    }
    EXPECT_EQ(log.records(), expected);
  }
}

TEST(Filter, StopModeAsCurrentModeLogsAnError) {
  testing::CaptureLog log;
  FilterOptions o;
  // Starting in a stop mode logs exactly one error and emits nothing, and the flush is empty too.
  o.initial_mode = M::ExclusiveStop;
  FilterImpl f = new_filter(o);
  EXPECT_TRUE(f.write_text("x").empty());
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].level, log::Level::Error);
  EXPECT_EQ(log.records()[0].message, "in stop mode but we should have already stopped");
  EXPECT_EQ(f.flush_partials(), FilterAggregatedResult{});
}

TEST(Filter, ClassifyContentChunks) {
  FilterImpl f = new_filter(FilterOptions{}.vrn4());
  const std::vector<std::string> chunks = {"<|START_THINKING|>", "hmm", "<|END_THINKING|>", "<|START_RESPONSE|>",
                                           "Yes", " ", "."};
  // Only chunks that add content are marked: tokens and thinking text are not, and neither is the
  // lone " ". Classifying does not finish the filter.
  EXPECT_EQ(f.classify_content_chunks(chunks), (std::vector<bool>{false, false, false, false, true, false, true}));
  EXPECT_FALSE(f.done());
}

// For every mix of an empty inclusive or exclusive stop, with or without the vrn4 keys,
// process_full_text must equal process_full of one piece.
TEST(Filter, ProcessFullTextWithEmptyStopReturns) {
  for (const bool inclusive : {true, false}) {
    for (const bool other_keys : {true, false}) {
      SCOPED_TRACE(::testing::Message() << inclusive << other_keys);
      FilterOptions o = other_keys ? FilterOptions{}.vrn4() : FilterOptions{};
      if (inclusive) {
        o.with_inclusive_stops({""});
      } else {
        o.with_exclusive_stops({""});
      }
      const std::string text = "<|START_RESPONSE|>Hello <|END_RESPONSE|> world";
      FilterImpl a = new_filter(o);
      FilterImpl b = new_filter(o);
      EXPECT_EQ(a.process_full_text(text), b.process_full(std::vector<std::string>{text}));
    }
  }
}

// Cuts `text` at random character boundaries.
std::vector<std::string> random_split(const std::string& text, std::mt19937& rng) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    // Piece lengths are 1 to 6 bytes, stretched to the next character boundary so that no
    // character is cut.
    std::size_t len = std::uniform_int_distribution<std::size_t>(1, 6)(rng);
    std::size_t end = std::min(text.size(), at + len);
    while (!utf8::is_char_boundary(text, end)) ++end;
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// Fixed seed, with 50 random splits per stream.
TEST(Filter, ResultDoesNotDependOnHowTheOutputIsSplit) {
  struct Stream {
    const char* name;
    FilterOptions options;
    std::string text;
  };
  const std::vector<Stream> streams = {
      {"vrn4", FilterOptions{}.vrn4(),
       "<|START_THINKING|>  The user wants a poem. \n I will write one.  <|END_THINKING|>\n"
       "<|START_RESPONSE|>Roses are red,\n violets — blue. \xE2\x9C\xBF  <|END_RESPONSE|>"},
      {"vrn3 with stop", FilterOptions{}.vrn3().with_exclusive_stops({"<|END_OF_TURN_TOKEN|>"}),
       "<|START_RESPONSE|>Bonjour à tous.  <|END_RESPONSE|><|END_OF_TURN_TOKEN|>trailing"},
      {"rag", FilterOptions{}.handle_rag().with_stream_non_grounded_answer(),
       "Relevant Documents: 0,1\nAnswer:  The sky is blue.\nGrounded answer: It is blue because of Rayleigh."},
      {"search", FilterOptions{}.handle_search_query(),
       "Search: weather in Paris ||| paris forecast\nSearch: eiffel tower height\n\n"},
      {"inclusive stop", FilterOptions{}.with_inclusive_stops({"</s>"}), "Answer text with </ tags </s> after"},
  };
  std::mt19937 rng(12345);
  for (const auto& s : streams) {
    SCOPED_TRACE(s.name);
    FilterImpl whole = new_filter(s.options);
    const FilterAggregatedResult expected = whole.process_full_text(s.text);
    EXPECT_TRUE(expected.content || expected.reasoning || !expected.search_queries.empty());
    for (int round = 0; round < 50; ++round) {
      FilterImpl f = new_filter(s.options);
      const std::vector<std::string> pieces = random_split(s.text, rng);
      FilterAggregatedResult got = f.process_full(pieces);
      // Search-query pieces depend on the split; their joined text per index does not.
      std::map<std::size_t, std::string> expected_queries, got_queries;
      for (const auto& q : expected.search_queries) expected_queries[q.index] += q.text;
      for (const auto& q : got.search_queries) got_queries[q.index] += q.text;
      EXPECT_EQ(got_queries, expected_queries);
      got.search_queries = expected.search_queries;
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(Filter, PlainTextComesOutExactlyOnceWhateverTheSplit) {
  // The alphabet mixes ASCII and multi-byte whitespace, multi-byte letters and '<', so trimming
  // and held prefixes meet character boundaries.
  const std::vector<std::string> alphabet = {"a", "b", " ", "\n", "\t", "\xC3\xA9", "\xE3\x80\x80", "<", "z", "\xF0\x9F\x98\x80"};
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
    FilterOptions o;
    if (rng() % 2) o.with_left_trimmed();
    if (rng() % 2) o.with_right_trimmed();
    // Chunk sizes range from 0 to 3.
    o.with_chunk_size(rng() % 4);
    std::string expected = text;
    // The expected text is trimmed with the same utf8 whitespace helpers, so multi-byte blanks
    // count as whitespace.
    if (o.settings.right_trimmed) expected.resize(expected.size() - utf8::trailing_whitespace_bytes(expected));
    if (o.settings.left_trimmed) expected.erase(0, utf8::leading_whitespace_bytes(expected));
    FilterImpl f = new_filter(o);
    EXPECT_EQ(f.process_full(random_split(text, rng)).content.value_or(""), expected) << text;
  }
}

TEST(Filter, IgnoreModeKeepsTextAndSearchesItOnce) {
  // A long stream in Ignore mode stays pending; a key after it is still found.
  FilterImpl f = new_filter(FilterOptions{}.handle_rag());
  // 1000 writes of 27 bytes, all kept pending in Ignore mode: 27000 bytes.
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(f.write_text("Reasoning <about> answers: ").empty());
  EXPECT_EQ(f.pending().size(), 27000u);
  // The heading is split across writes and is still found after the long pending text, and the
  // answer keeps its leading blank.
  f.write_text("Grounded ans");
  EXPECT_EQ(content_of(f, "wer: Yes."), " Yes.");
}

}  // namespace
}  // namespace orvane_tavrin::parsing
