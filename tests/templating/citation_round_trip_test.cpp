// Citations placed into a conversation's texts come back unchanged when the model output filter reads
// the same texts: same text, same spans, same cited texts, same sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "record_builders.h"
#include "parsing/stream_test_support.h"
#include "parsing/filter.h"
#include "encoding/utf8.h"
#include "templating/escaping.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using namespace test;
using json::Json;
using parsing::FilterAggregatedResult;
using parsing::FilterCitation;
using parsing::Source;
using parsing::FilterOptions;
using parsing::FilterOutput;

// The model's control tokens that a caller's text may hold, with replacements of other lengths and
// with multi-byte characters, so that escaping moves the positions.
const SpecialTokenMap kTokens{
    {"<|END_RESPONSE|>", "<END_RESPONSE>"},    {"<|START_RESPONSE|>", "\xE2\x80\xB9START_RESPONSE\xE2\x80\xBA"},
    {"<|START_THINKING|>", "START_THINKING"},  {"<|END_THINKING|>", "\xC2\xAB" "END" "\xC2\xBB"},
    {"<|START_ACTION|>", "<START_ACTION>"},    {"<|END_TEXT|>", ""},
};

const char* const kFragments[] = {
    "a", "b", "Zx", " ", "\n", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "<", ">", "|", ":", "[", "]", ",",
    "/", "q", "z", "<|END_RESPONSE|>", "<|START_RESPONSE|>", "<|START_THINKING|>", "<|END_THINKING|>",
    "<|START_ACTION|>", "<|END_TEXT|>", "<|"};

std::string character_span(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t n = 0, start = text.size(), end = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (n == from) start = i;
    if (n == to) end = i;
    ++n;
  }
  return std::string(text.substr(start, end - start));
}

struct Sample {
  std::string raw;      // the caller's text
  std::string escaped;  // what the citations' positions refer to
  std::vector<FilterCitation> citations;
};

class SampleMaker {
 public:
  explicit SampleMaker(unsigned seed) : rng_(seed) {}

  Sample make(bool is_thinking) {
    Sample s;
    // Literal citation markup in the text itself would be read as markup, and the filter drops the
    // whitespace that ends a section (and that begins reasoning). Neither is about placing markers,
    // so such texts are redrawn.
    do {
      s.raw.clear();
      const std::size_t n = rng_() % 40;
      for (std::size_t i = 0; i < n; ++i) s.raw += kFragments[rng_() % std::size(kFragments)];
      s.escaped = escape_special_tokens(s.raw, kTokens);
    } while (s.escaped.find("<zq") != std::string::npos || s.escaped.find("</zq") != std::string::npos ||
             utf8::trailing_whitespace_bytes(s.escaped) > 0 ||
             (is_thinking && utf8::leading_whitespace_bytes(s.escaped) > 0));

    // Citations in text order, none overlapping another: adjacent, empty and same-position ones
    // come from repeated cut points.
    const std::size_t length = utf8::char_count(s.escaped);
    std::vector<std::size_t> cuts(2 * (rng_() % 6));
    for (auto& cut : cuts) cut = rng_() % (length + 1);
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t i = 0; i < cuts.size(); i += 2) {
      FilterCitation c{cuts[i], cuts[i + 1], character_span(s.escaped, cuts[i], cuts[i + 1]), sources(), is_thinking};
      s.citations.push_back(std::move(c));
    }
    return s;
  }

  std::vector<std::size_t> cuts_of(const std::string& text) {
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (utf8::is_char_boundary(text, i) && rng_() % 6 == 0) cuts.push_back(i);
    }
    return cuts;
  }

 private:
  // Distinct tool calls, so that the sources read back are the ones given; some without results.
  std::vector<Source> sources() {
    std::vector<std::size_t> calls{0, 1, 2, 3, 17, 123456789};
    std::shuffle(calls.begin(), calls.end(), rng_);
    std::vector<Source> out(rng_() % 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].tool_call_index = calls[i];
      out[i].tool_result_indices.resize(rng_() % 4);
      for (auto& index : out[i].tool_result_indices) index = rng_() % 12;
    }
    return out;
  }

  std::mt19937 rng_;
};

// The filter's result for `output` written in the pieces between `cuts`, then flushed.
FilterAggregatedResult read_back(const std::string& output, const std::vector<std::size_t>& cuts) {
  parsing::FilterImpl filter = parsing::new_filter(FilterOptions{}.vrn4());
  std::vector<FilterOutput> outputs;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : output.size();
    for (auto& o : filter.write_text(std::string_view(output).substr(from, to - from))) outputs.push_back(std::move(o));
    from = to;
  }
  FilterAggregatedResult result = parsing::aggregate(std::move(outputs));
  const FilterAggregatedResult rest = filter.flush_partials();
  if (rest.content) result.content = result.content.value_or("") + *rest.content;
  if (rest.reasoning) result.reasoning = result.reasoning.value_or("") + *rest.reasoning;
  result.citations.insert(result.citations.end(), rest.citations.begin(), rest.citations.end());
  return result;
}

TEST(CitationRoundTrip, GroundedAnswerReadsBackTheCitationsItWasRenderedWith) {
  SampleMaker maker(20240611);
  for (int round = 0; round < 3000; ++round) {
    const Sample sample = maker.make(false);
    Message message = turn(Role::Chatbot, {text(sample.raw)});
    message.citations = record_citations(sample.citations);
    const std::string rendered = messages_to_template({message}, false, kTokens)[0]["content"][0]["data"];

    const std::string output = "<|START_RESPONSE|>" + rendered + "<|END_RESPONSE|>";
    for (const auto& cuts : {std::vector<std::size_t>{}, maker.cuts_of(output)}) {
      const FilterAggregatedResult result = read_back(output, cuts);
      ASSERT_EQ(result.content.value_or(""), sample.escaped) << "round " << round << ": " << output;
      ASSERT_EQ(result.citations, sample.citations) << "round " << round << ": " << output;
    }
  }
}

// Reasoning citations go into the thinking item and answer citations into the text item, whatever
// their order in the message, and each section's spans count from its own start.
TEST(CitationRoundTrip, ReasoningAndAnswerEachReadBackTheirOwnCitations) {
  SampleMaker maker(77);
  for (int round = 0; round < 1000; ++round) {
    const Sample reasoning = maker.make(true);
    const Sample answer = maker.make(false);
    Message message = turn(Role::Chatbot, {thinking(reasoning.raw), text(answer.raw)});
    std::vector<FilterCitation> given = answer.citations;
    given.insert(given.end(), reasoning.citations.begin(), reasoning.citations.end());
    message.citations = record_citations(given);
    const Json rendered = messages_to_template({message}, false, kTokens)[0]["content"];

    const std::string output = "<|START_THINKING|>" + rendered[0]["data"].get<std::string>() + "<|END_THINKING|>" +
                               "<|START_RESPONSE|>" + rendered[1]["data"].get<std::string>() + "<|END_RESPONSE|>";
    std::vector<FilterCitation> expected = reasoning.citations;
    expected.insert(expected.end(), answer.citations.begin(), answer.citations.end());
    for (const auto& cuts : {std::vector<std::size_t>{}, maker.cuts_of(output)}) {
      const FilterAggregatedResult result = read_back(output, cuts);
      ASSERT_EQ(result.reasoning.value_or(""), reasoning.escaped) << "round " << round << ": " << output;
      ASSERT_EQ(result.content.value_or(""), answer.escaped) << "round " << round << ": " << output;
      ASSERT_EQ(result.citations, expected) << "round " << round << ": " << output;
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
