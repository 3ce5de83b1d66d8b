// The JSON tool-call reader on its own: keys, ids and names, raw parameters and the state it keeps
// between calls. The filter's re-presentation of unconsumed text is played by Feeder.
#include "parsing/action_filter.h"

#include "parsing/filter.h"
#include "encoding/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane_tavrin::parsing {
namespace {

FilterSettings streaming(bool expect_id = true) {
  FilterSettings s;
  s.stream_tool_actions = true;
  s.expect_tool_call_id = expect_id;
  return s;
}

// Hands the reader its text as the filter does: what it leaves unconsumed comes again first.
class Feeder {
 public:
  explicit Feeder(FilterSettings settings) : settings_(settings) {}

  std::vector<FilterOutput> write(std::string_view text) {
    pending_ += text;
    // Like the filter, hand over whole characters only.
    const std::string_view ready(pending_.data(), pending_.size() - utf8::incomplete_suffix_length(pending_));
    ModeResult result = reader.parse_actions(ready, settings_);
    pending_.erase(0, result.consumed);
    return std::move(result.outputs);
  }
  const std::string& pending() const { return pending_; }

  ActionReader reader;

 private:
  FilterSettings settings_;
  std::string pending_;
};

FilterOutput delta(std::size_t index, std::string id, std::string name, std::string raw = "") {
  FilterToolCallDelta d;
  d.index = index;
  d.id = std::move(id);
  d.name = std::move(name);
  d.raw_param_delta = std::move(raw);
  FilterOutput out;
  out.tool_call_delta = std::move(d);
  return out;
}

std::string raw_arguments(const std::vector<FilterOutput>& outputs) {
  std::string args;
  for (const auto& o : outputs) args += o.tool_call_delta->raw_param_delta;
  return args;
}

// Only the final run of backslashes waits, however many writes bring it: the quote after it is
// judged by the whole run.
TEST(ActionReader, TrailingBackslashesWaitForTheEscapedCharacter) {
  Feeder f(streaming());
  EXPECT_TRUE(f.write(R"([{"tool_call_id": "a\)").empty());
  EXPECT_EQ(f.pending(), R"(\)");
  EXPECT_TRUE(f.write(R"(\)").empty());
  EXPECT_TRUE(f.write(R"(\)").empty());
  EXPECT_EQ(f.pending(), R"(\\\)");
  EXPECT_EQ(f.write(R"("b", )"), std::vector{delta(0, R"(a\\\"b)", "")});
}

TEST(ActionReader, NamesAreEmittedWholeAtTheirClosingQuote) {
  struct Case {
    std::vector<std::string> writes;
    std::string name;
  };
  const std::vector<Case> cases = {
      {{R"({"tool_name": "inter)", "net_se", R"(arch", )"}, "internet_search"},
      {{R"({"tool_name": "say \"hi\"", )"}, R"(say \"hi\")"},
      {{R"({"tool_name": "dir\\", )"}, R"(dir\\)"},  // an escaped backslash does not escape the quote
  };
  for (const auto& c : cases) {
    Feeder f(streaming(false));
    std::vector<FilterOutput> all;
    for (const auto& w : c.writes) {
      for (auto& o : f.write(w)) all.push_back(std::move(o));
    }
    EXPECT_EQ(all, std::vector{delta(0, "", c.name)}) << c.name;
  }
}

TEST(ActionReader, CallIdKeys) {
  // "tool_call" serves as well as "tool_call_id".
  Feeder f(streaming());
  EXPECT_EQ(f.write(R"([{"tool_call": "7", "tool_name": "t", )"),
            (std::vector{delta(0, "7", ""), delta(0, "", "t")}));

  // Expecting ids, a call with a name but no id is never recognised.
  Feeder g(streaming());
  EXPECT_TRUE(g.write(R"([{"tool_name": "t", "parameters": {"a": 1}}, )").empty());
  EXPECT_EQ(g.reader.state(), ActionState::Start);
  EXPECT_EQ(g.write(R"({"tool_call_id": "2", "tool_name": "u")"),
            (std::vector{delta(0, "2", ""), delta(0, "", "u")}));
}

TEST(ActionReader, EmptyParametersGiveNoArgumentsAndTheNextCallTheNextIndex) {
  Feeder f(streaming());
  const auto out = f.write(R"([{"tool_call_id": "a", "tool_name": "x", "parameters": {}}, )"
                           R"({"tool_call_id": "b", "tool_name": "y", "parameters": {"q": 1}}])");
  EXPECT_EQ(out, (std::vector{delta(0, "a", ""), delta(0, "", "x"), delta(1, "b", ""), delta(1, "", "y"),
                              delta(1, "", "", R"({"q": 1})")}));
  EXPECT_EQ(f.reader.tool_index(), 2u);
}

TEST(ActionReader, RawIndentationDropsAtMostEightCharactersPerLine) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;  // the parameters object, after the key
    std::string arguments;
  };
  const std::vector<Case> cases = {
      {"twelve spaces keep four", {"{\n            \"a\": 1\n}"}, "{\n    \"a\": 1\n}"},
      {"a tab and three spaces", {"{\n\t   \"a\": 1\n}"}, "{\n\"a\": 1\n}"},
      {"indentation split over writes", {"{\n      ", "      \"a\": 1\n}"}, "{\n    \"a\": 1\n}"},
      {"carriage return counts", {"{\n \r       \"a\": 1}"}, "{\n \"a\": 1}"},
      {"space inside a line is kept", {"{\"a\":      1}"}, "{\"a\":      1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feeder f(streaming());
    std::vector<FilterOutput> out = f.write(R"([{"tool_call_id": "0", "tool_name": "t", "parameters": )");
    ASSERT_EQ(out.size(), 2u);
    out.clear();
    for (const auto& w : c.writes) {
      for (auto& o : f.write(w)) out.push_back(std::move(o));
    }
    EXPECT_EQ(raw_arguments(out), c.arguments);
    EXPECT_EQ(f.reader.tool_index(), 1u);
    EXPECT_EQ(f.reader.state(), ActionState::AfterTool);
  }
}

TEST(ActionReader, RawParametersStreamAsTheyArrive) {
  Feeder f(streaming());
  f.write(R"([{"tool_call_id": "0", "tool_name": "t", "parameters": {"q": "a)");
  EXPECT_EQ(f.write(R"( b}", "n": [1, )"), std::vector{delta(0, "", "", R"( b}", "n": [1, )")});
  EXPECT_EQ(f.write("2]}}, {"), std::vector{delta(0, "", "", "2]}")});
  EXPECT_EQ(f.reader.tool_index(), 1u);
}

// Keys whose pattern a write ends inside of, including ones that turn out not to match, give the
// same calls written whole or a byte at a time.
TEST(ActionReader, KeysCutShortByTheEndOfAWrite) {
  const std::vector<std::string> lists = {
      R"(x "tool_call_id" "tool_call_id":  7, "tool_call_id":   "a", "tool_name" :"n", "tool_name":  "t")"
      R"(, "parameters":   {   "q": 1}})",
      R"([{"tool_call_id": "a", "tool_name": "t", "parameters":  5, "parameters": {"q": 1}}])",
      R"([{"tool_call_id": "a", "tool_name": "t", "parameters": {   }}, {"tool_call_id": "b", "tool_name": "u", )"
      R"("parameters" : {"x": 1}, "parameters":)"
      "\n\t"
      R"({ "y": [1, 2] }}])",
      "[{\"tool_call_id\":\u00a0\"a\", \"tool_name\":\u2003\"t\", \"parameters\":\u3000{\u00a0\"q\": "
      "\"\u00a0\"}}]",
  };
  for (const auto& list : lists) {
    for (bool processed : {false, true}) {
      SCOPED_TRACE(list + (processed ? " processed" : " raw"));
      FilterSettings s = streaming();
      s.stream_processed_params = processed;
      Feeder whole(s), bytes(s);
      const FilterAggregatedResult expected = aggregate(whole.write(list));
      std::vector<FilterOutput> outputs;
      for (char c : list) {
        for (auto& o : bytes.write(std::string(1, c))) outputs.push_back(std::move(o));
      }
      EXPECT_EQ(aggregate(std::move(outputs)), expected);
      EXPECT_FALSE(expected.tool_calls.empty());
    }
  }
}

TEST(ActionReader, NothingIsEmittedWithoutStreamingButCallsAreStillCounted) {
  for (bool processed : {false, true}) {
    FilterSettings s = streaming();
    s.stream_tool_actions = false;
    s.stream_processed_params = processed;
    Feeder f(s);
    EXPECT_TRUE(f.write(R"([{"tool_call_id": "0", "tool_name": "t", "parameters": {"q": "x", "n": 2}}, )"
                        R"({"tool_call_id": "1", "tool_name": "u", "parameters": {}}])")
                    .empty());
    EXPECT_EQ(f.reader.tool_index(), 2u);
  }
}

// The filter decodes invalid bytes to U+FFFD before the reader sees them, but holds back a
// character that a write cut.
TEST(ActionReader, InvalidUtf8ReachesTheReaderAsReplacementCharacters) {
  FilterImpl f = new_filter(FilterOptions{}.vrn4());
  f.write_text("<|START_ACTION|>");
  FilterAggregatedResult r = aggregate(f.write_text("[{\"tool_call_id\": \"\xFF\", \"tool_name\": \"t\xC3"));
  ASSERT_EQ(r.tool_calls.size(), 1u);
  EXPECT_EQ(r.tool_calls[0].id, "\xEF\xBF\xBD");
  EXPECT_EQ(r.tool_calls[0].name, "");
  r = aggregate(f.write_text("\xA9\", "));
  ASSERT_EQ(r.tool_calls.size(), 1u);
  EXPECT_EQ(r.tool_calls[0].name, "t\xC3\xA9");
}

}  // namespace
}  // namespace orvane_tavrin::parsing
