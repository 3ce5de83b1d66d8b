// Processed parameters: names and value pieces of the JSON tool-call reader.
#include "parsing/param_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsing/action_filter.h"

namespace orvane_tavrin::parsing {
namespace {

// The opening of a one-call array up to where the parameters object starts; every test writes it
// first, so the next write begins at the object's '{'.
constexpr std::string_view kCallHead = R"([{"tool_call_id": "0", "tool_name": "t", "parameters": )";

// Feeds the reader as the filter does (unconsumed text comes again first) and keeps only the
// parameter pieces.
class ParamFeeder {
 public:
  // Turns on streamed actions, processed parameter pieces and the tool_call_id field that
  // kCallHead carries; the settings stay fixed for the feeder's life.
  ParamFeeder() {
    settings_.stream_tool_actions = true;
    settings_.stream_processed_params = true;
    settings_.expect_tool_call_id = true;
  }

  // Appends the new text to what the reader left last time, parses all of it, drops the consumed
  // prefix and returns only the parameter pieces, so id, name and raw deltas are ignored.
  std::vector<FilterToolParameter> write(std::string_view text) {
    pending_ += text;
    ModeResult result = reader.parse_actions(pending_, settings_);
    // Whatever the reader holds back stays at the front of pending_ and is parsed again together
    // with the next write.
    pending_.erase(0, result.consumed);
    std::vector<FilterToolParameter> params;
    for (auto& o : result.outputs) {
      if (o.tool_call_delta && o.tool_call_delta->param_delta)
        params.push_back(*o.tool_call_delta->param_delta);
    }
    return params;
  }
  // Feeds the pieces one by one and joins their parameter pieces in order, so a split text can be
  // compared with the same text given in one write.
  std::vector<FilterToolParameter> write_all(const std::vector<std::string>& writes) {
    std::vector<FilterToolParameter> params;
    for (const auto& w : writes) {
      for (auto& p : write(w)) params.push_back(std::move(p));
    }
    return params;
  }
  const std::string& pending() const { return pending_; }

  // Public so the tests can read tool_index, state and param_value_state directly.
  ActionReader reader;

 private:
  FilterSettings settings_;
  std::string pending_;
};

using P = FilterToolParameter;

TEST(ParamValues, NamesThenValuePiecesInOrder) {
  ParamFeeder f;
  f.write(kCallHead);
  // Each parameter first gives a piece with an empty value as soon as its key is read, then its
  // value as JSON text, so a string keeps its quotes.
  EXPECT_EQ(f.write(R"({"query": "abc", "n": 5})"),
            (std::vector<P>{{"query", ""}, {"query", R"("abc")"}, {"n", ""}, {"n", "5"}}));
  // Closing the parameters object alone ends the call, with no outer ']' needed: the index moves
  // from 0 to 1.
  EXPECT_EQ(f.reader.tool_index(), 1u);
  EXPECT_EQ(f.reader.state(), ActionState::AfterTool);
}

TEST(ParamValues, EachKindOfValueAsWritten) {
  struct Case {
    const char* value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"("a \"quoted\" \\ text")", R"("a \"quoted\" \\ text")"},
      {R"({"x": [1, {"y": "}"}], "z": null})", R"({"x": [1, {"y": "}"}], "z": null})"},
      {"[\n    1,\n    2\n  ]", "[\n    1,\n    2\n  ]"},
      {"-1.5e3", "-1.5e3"},
      {"true", "true"},
      {"null  ", "null"},
      {"  \"lead\"", R"("lead")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value must come out the same whether the object closes right after it or another member
    // follows.
    for (const char* after : {"}", ", \"next\": 1}"}) {
      ParamFeeder f;
      f.write(kCallHead);
      const auto params = f.write(std::string(R"({"v": )") + c.value + after);
      // Piece 0 only names the parameter; piece 1 holds the whole value because it all arrives in
      // one write.
      ASSERT_GE(params.size(), 2u);
      EXPECT_EQ(params[1], (P{"v", c.expected}));
      EXPECT_EQ(f.reader.tool_index(), 1u);
    }
  }
}

TEST(ParamValues, PiecesAddUpToTheValueWhereverTheTextIsSplit) {
  // A split just after a space inside a string keeps the space: trailing whitespace of a piece
  // waits for the next text instead of being dropped.
  const std::string value = R"("New York,  NY \"downtown\" \\ \u00e9 caf\u00e9 ")";
  // The blanks before 12 and before '}' must not reach the days value.
  const std::string text = std::string(R"({"city": )") + value + R"(, "days":  12 })";
  for (std::size_t size = 1; size <= 6; ++size) {
    SCOPED_TRACE(size);
    ParamFeeder f;
    f.write(kCallHead);
    std::vector<std::string> writes;
    for (std::size_t i = 0; i < text.size(); i += size) writes.push_back(text.substr(i, size));
    std::string city, days;
    // Name pieces carry an empty value, so adding every piece per name rebuilds each value
    // exactly.
    for (const auto& p : f.write_all(writes)) (p.name == "city" ? city : days) += p.value_delta;
    EXPECT_EQ(city, value);
    EXPECT_EQ(days, "12");
    EXPECT_EQ(f.reader.tool_index(), 1u);
  }
}

TEST(ParamValues, WhitespaceInsideAMalformedLiteralDoesNotDependOnTheSplit) {
  const std::string text = "{\"x\": tr  \v ue , \"y\": 1}";
  std::string whole;
  {
    ParamFeeder f;
    f.write(kCallHead);
    // The one-write result is the reference: the blanks and vertical tab inside the literal stay,
    // the blank before the comma goes.
    for (const auto& p : f.write_all({text})) {
      if (p.name == "x") whole += p.value_delta;
    }
  }
  EXPECT_EQ(whole, "tr  \v ue");
  for (std::size_t size = 1; size <= 4; ++size) {
    SCOPED_TRACE(size);
    ParamFeeder f;
    f.write(kCallHead);
    std::vector<std::string> writes;
    for (std::size_t i = 0; i < text.size(); i += size) writes.push_back(text.substr(i, size));
    std::string x;
    for (const auto& p : f.write_all(writes)) {
      if (p.name == "x") x += p.value_delta;
    }
    EXPECT_EQ(x, whole);
  }
}

TEST(ParamValues, WhitespaceOnlyPieceIsHeldAndPassedOnInFront) {
  ParamFeeder f;
  f.write(kCallHead);
  EXPECT_EQ(f.write(R"({"q": "a)"), (std::vector<P>{{"q", ""}, {"q", R"("a)"}}));
  EXPECT_TRUE(f.write("  ").empty());
  // A lone Unicode blank is held like the ASCII ones.
  EXPECT_TRUE(f.write("\u00a0").empty());
  // Held blanks come out in front of the next piece; the blank before '}' is not part of the
  // value.
  EXPECT_EQ(f.write(R"(b" })"), (std::vector<P>{{"q", "  \u00a0b\""}}));
  EXPECT_EQ(f.reader.tool_index(), 1u);
}

TEST(ParamValues, LeadingWhitespaceOfAValueIsTrimmedAcrossWrites) {
  ParamFeeder f;
  f.write(kCallHead);
  // The name piece goes out at the colon, before any value text has arrived.
  EXPECT_EQ(f.write(R"({"q":)"), (std::vector<P>{{"q", ""}}));
  // Blanks before a value's first character are dropped rather than held.
  EXPECT_TRUE(f.write("   ").empty());
  EXPECT_EQ(f.write("\n \"x\"}"), (std::vector<P>{{"q", R"("x")"}}));
}

TEST(ParamValues, MalformedValuesNeitherCrashNorStall) {
  struct Case {
    const char* text;
    std::vector<P> params;
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      // A completed value followed by another character still ends the parameter there.
      {R"({"a": "x" ; "b": 1})", {{"a", ""}, {"a", R"("x")"}, {"b", ""}, {"b", "1"}}, 1},
      // A first member that is not a quoted key: no parameters, the call ends at the first '}'.
      {R"({ 5 }, {"tool_call_id": "1", "tool_name": "u", "parameters": {"k": 2}})",
       {{"k", ""}, {"k", "2"}},
       2},
      // An empty value ends at once.
      {R"({"a": , "b": 2})", {{"a", ""}, {"b", ""}, {"b", "2"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParamFeeder f;
    f.write(kCallHead);
    EXPECT_EQ(f.write(c.text), c.params);
    EXPECT_EQ(f.reader.tool_index(), c.calls);
  }

  // An invalid string never completes: the rest of the text keeps streaming into it.
  ParamFeeder g;
  g.write(kCallHead);
  // After the invalid escape \q the string stays open.
  g.write(R"({"a": "bad \q escape"})");
  EXPECT_EQ(g.reader.param_value_state(), ParamValueState::Complex);
  // Text of the next write, its leading blank included, goes to parameter a as it is.
  EXPECT_EQ(g.write(" more"), (std::vector<P>{{"a", " more"}}));
}

}  // namespace
}  // namespace orvane_tavrin::parsing
