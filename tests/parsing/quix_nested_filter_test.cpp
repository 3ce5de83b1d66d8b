// The nested quix reader, driven through the filter: the filter keeps what the reader does not
// consume, so `pending()` shows what the reader held back.
#include "parsing/quix_nested_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/false_restrict_warning.h"
#include "parsing/filter.h"
#include "parsing/quix_filter.h"

namespace orvane_tavrin::parsing {
namespace {

// A filter that starts inside a tool-call section, reading nested values without entity decoding
// of their text (as the nested preset switch sets it).
FilterImpl nested_filter(bool processed = false) {
  FilterOptions options;
  options.initial_mode = FilterMode::ToolAction;
  options.settings.quix_tool_calls = true;
  options.with_stream_tool_actions().quix_nested_xml();
  // Processed mode adds one named piece per top-level value.
  if (processed) options.with_stream_processed_params();
  return new_filter(options);
}

// Wraps the given values in a call with id 7 and name f, closed by the call close tag.
std::string call(const std::string& values) {
  return R"(<quix:tool_call id="7" name="f">)" + values + "</quix:tool_call>";
}

TAVRIN_FALSE_RESTRICT_WARNING_OFF
// The arguments text of the single call that `writes` produce.
std::string arguments_of(FilterImpl& filter, const std::vector<std::string>& writes) {
  // Aggregates the outputs of all writes and returns the single call's arguments, or "<N calls>"
  // so a wrong count shows up in the failed comparison.
  std::vector<FilterOutput> outputs;
  for (const std::string& w : writes) {
    for (FilterOutput& out : filter.write_text(w)) outputs.push_back(std::move(out));
  }
  const FilterAggregatedResult result = aggregate(std::move(outputs));
  if (result.tool_calls.size() != 1) return "<" + std::to_string(result.tool_calls.size()) + " calls>";
  return result.tool_calls[0].arguments;
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

TEST(QuixNestedReader, ArgumentsOfWholeCalls) {
  // Empty raw text gives "", an empty json leaf gives null and json text is copied as written; raw
  // and untyped text is JSON-escaped, a dict child without a name gets the empty key, and members
  // are joined by a comma and a blank.
  const std::pair<std::string, std::string> cases[] = {
      {"", "{}"},
      {R"(<quix:value name="a" type="raw"></quix:value><quix:value name="b" type="raw"></quix:value>)",
       R"({"a": "", "b": ""})"},
      {R"(<quix:value name="n" type="json"></quix:value>)", R"({"n": null})"},
      {R"(<quix:value name="n" type="json">12.5</quix:value><quix:value name="t" type="json">true</quix:value>)",
       R"({"n": 12.5, "t": true})"},
      {R"(<quix:value name="s" type="raw">say "hi"	\</quix:value>)", R"({"s": "say \"hi\"\t\\"})"},
      {R"(<quix:value name="s">untyped is a string</quix:value>)", R"({"s": "untyped is a string"})"},
      // List elements lose their names and are separated by a comma and a blank.
      {R"(<quix:value name="l" type="list"><quix:value type="json">1</quix:value>)"
       R"(<quix:value name="ignored" type="raw">a</quix:value><quix:value type="list"></quix:value></quix:value>)",
       R"({"l": [1, "a", []]})"},
      {R"(<quix:value name="d" type="dict"><quix:value name="x" type="json">1</quix:value>)"
       R"(<quix:value name="y" type="dict"><quix:value name="z" type="raw">q</quix:value></quix:value>)"
       R"(</quix:value>)",
       R"({"d": {"x": 1, "y": {"z": "q"}}})"},
      {R"(<quix:value name="d" type="dict"><quix:value type="raw">v</quix:value></quix:value>)",
       R"({"d": {"": "v"}})"},
      // Blanks inside and between tags, Unicode ones included.
      {" \n<quix:value\u00a0 name=\"a\"  type=\"json\" >1</ quix:value\u2003>\n< quix:value name=\"b\" "
       "type=\"raw\">x"
       "</quix:value>\n",
       R"({"a": 1, "b": "x"})"},
      // Names are decoded from their attribute and JSON-escaped; text is taken as written.
      {R"(<quix:value name="a&amp;&quot;b" type="raw">1 &lt; 2</quix:value>)", R"({"a&\"b": "1 &lt; 2"})"},
      // A value close at parameter level is skipped as text.
      {R"(</quix:value><quix:value name="a" type="json">1</quix:value>)", R"({"a": 1})"},
  };
  for (const auto& [values, arguments] : cases) {
    FilterImpl filter = nested_filter();
    // Each case is one whole call in one write, and nothing may be left pending.
    EXPECT_EQ(arguments_of(filter, {call(values)}), arguments) << values;
    EXPECT_EQ(filter.pending(), "") << values;
  }
}

TEST(QuixNestedReader, LeafTextAcrossWrites) {
  struct Case {
    std::vector<std::string> writes;
    std::vector<std::string> pending;  // after each write
    std::string arguments;
  };
  const std::string open_json = R"(<quix:tool_call id="7" name="f"><quix:value name="n" type="json">)";
  const std::string open_raw = R"(<quix:tool_call id="7" name="f"><quix:value name="s" type="raw">)";
  // A close tag cut by a write is held until its '>' arrives, blanks after "</" and after the name
  // included, even a Unicode one.
  const Case cases[] = {
      // A json leaf in two writes yields its text once, and no "null" at its close.
      {{open_json + "4", "2</quix:value></quix:tool_call>"}, {"", ""}, R"({"n": 42})"},
      {{open_json, "</quix:value></quix:tool_call>"}, {"", ""}, R"({"n": null})"},
      {{open_raw + "ab</quix:va", "lue></quix:tool_call>"}, {"</quix:va", ""}, R"({"s": "ab"})"},
      {{open_raw + "ab<", "/ quix:value ", "></quix:tool_call>"},
       {"<", "</ quix:value ", ""},
       R"({"s": "ab"})"},
      {{open_raw + "ab</\u2003", "quix:value></quix:tool_call>"}, {"</\u2003", ""}, R"({"s": "ab"})"},
      // Tails that cannot grow into a close tag are leaf text.
      {{open_raw + "a</x", "</quix:value></quix:tool_call>"}, {"", ""}, R"({"s": "a</x"})"},
      {{open_raw + "a<b", "</quix:value></quix:tool_call>"}, {"", ""}, R"({"s": "a<b"})"},
      {{open_raw + "a</quix:values", "</quix:value></quix:tool_call>"},
       {"", ""},
       R"({"s": "a</quix:values"})"},
  };
  for (const Case& c : cases) {
    FilterImpl filter = nested_filter();
    std::vector<FilterOutput> outputs;
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      for (FilterOutput& out : filter.write_text(c.writes[i])) outputs.push_back(std::move(out));
      // Pending is checked after every write, not only at the end.
      EXPECT_EQ(filter.pending(), c.pending[i]) << c.writes[0] << " / write " << i;
    }
    const FilterAggregatedResult result = aggregate(std::move(outputs));
    ASSERT_EQ(result.tool_calls.size(), 1u) << c.writes[0];
    EXPECT_EQ(result.tool_calls[0].arguments, c.arguments) << c.writes[0];
  }
}

TEST(QuixNestedReader, EntityDecodingWhenSwitchedOn) {
  FilterOptions options;
  options.initial_mode = FilterMode::ToolAction;
  options.settings.quix_tool_calls = true;
  // Setting quix_nested directly, without quix_nested_xml, leaves entity decoding on: the entity
  // split as "&l" and "t;" still decodes to '<'.
  options.settings.quix_nested = true;
  options.with_stream_tool_actions();
  FilterImpl filter = new_filter(options);
  EXPECT_EQ(arguments_of(filter, {R"(<quix:tool_call id="7" name="f"><quix:value name="s" type="raw">a &l)",
                                  R"(t; b</quix:value></quix:tool_call>)"}),
            R"({"s": "a < b"})");
}

TEST(QuixNestedReader, TwoCallsGetFreshStacksAndGrowingIndices) {
  FilterImpl filter = nested_filter();
  // Both calls come in one write with blanks between them; the first call's dict must not carry
  // over into the second.
  const FilterAggregatedResult result = aggregate(filter.write_text(
      call(
          R"(<quix:value name="d" type="dict"><quix:value name="x" type="json">1</quix:value></quix:value>)") +
      " \n" +
      R"(<quix:tool_call id="8" name="g&amp;h"><quix:value name="y" type="json">2</quix:value></quix:tool_call>)"));
  ASSERT_EQ(result.tool_calls.size(), 2u);
  // The expected calls carry their index, id, decoded name and arguments, with no processed params
  // outside processed mode; the second name comes from "g&amp;h".
  EXPECT_EQ(result.tool_calls[0], (AccumulatedToolCall{0, "7", "f", R"({"d": {"x": 1}})", {}}));
  EXPECT_EQ(result.tool_calls[1], (AccumulatedToolCall{1, "8", "g&h", R"({"y": 2})", {}}));
}

TEST(QuixNestedReader, ProcessedModeStreamsOneNamedValuePerTopLevelParameter) {
  // Processed mode sends one piece per top-level value, holding that value's whole JSON, nested
  // containers included.
  FilterImpl filter = nested_filter(/*processed=*/true);
  const std::vector<FilterOutput> outputs = filter.write_text(
      call(R"(<quix:value name="d" type="dict"><quix:value name="x" type="list"><quix:value type="json">1)"
           R"(</quix:value></quix:value></quix:value><quix:value name="s" type="raw">a"b</quix:value>)"
           R"(<quix:value name="n" type="json"></quix:value>)"));
  ASSERT_FALSE(outputs.empty());
  // Outputs 0 and 1 are the id and name deltas, so output 2 is the first parameter's piece, naming
  // d with an empty value.
  const FilterToolParameter first = *outputs[2].tool_call_delta->param_delta;  // after id and name
  EXPECT_EQ(first, (FilterToolParameter{"d", ""}));
  const FilterAggregatedResult result = aggregate(outputs);
  ASSERT_EQ(result.tool_calls.size(), 1u);
  EXPECT_EQ(result.tool_calls[0].arguments, "");  // the call close emits nothing
  // The raw value comes quoted and JSON-escaped, and an empty json value gives null.
  EXPECT_EQ(result.tool_calls[0].processed_params,
            (std::vector<FilterToolParameter>{{"d", R"({"x": [1]})"}, {"s", R"("a\"b")"}, {"n", "null"}}));
}

TEST(QuixNestedReader, WithoutStreamingContainersStillOpenAndClose) {
  // With settings matching the nested preset but no streaming, dicts and lists open and close
  // across calls without any output.
  QuixReader reader;
  FilterSettings settings;
  settings.quix_tool_calls = true;
  settings.quix_nested = true;
  settings.xml_text_decode = false;
  ModeResult result = reader.parse_quix_actions(
      R"(<quix:tool_call id="7" name="f"><quix:value name="d" type="dict"><quix:value name="l" type="list">)",
      settings);
  EXPECT_TRUE(result.outputs.empty());
  result = reader.parse_quix_actions(
      R"(</quix:value></quix:value><quix:value name="s">x</quix:value></quix:tool_call>)", settings);
  EXPECT_TRUE(result.outputs.empty());
  // After the call closes nothing is held back.
  EXPECT_EQ(reader.parse_quix_actions("", settings).consumed, 0u);
}

TEST(QuixNestedReader, WaitsForIncompleteTagsAndSkipsMisplacedOnes) {
  FilterImpl filter = nested_filter();
  std::vector<FilterOutput> outputs;
  // Keeps every output and returns what the filter holds after each write.
  const auto write = [&](const std::string& text) {
    for (FilterOutput& out : filter.write_text(text)) outputs.push_back(std::move(out));
    return std::string(filter.pending());
  };
  EXPECT_EQ(write(" \n"), "");   // whitespace outside calls is dropped
  EXPECT_EQ(write("junk"), "");  // other text is passed over (it is skipped with the next tag)
  EXPECT_EQ(write(R"(<quix:tool_call id="7" name="f">)"), "");
  // An open tag cut inside an attribute is held whole.
  EXPECT_EQ(write(R"(<quix:value name="d" type="di)"), R"(<quix:value name="d" type="di)");
  EXPECT_EQ(write(R"(ct">stray)"), "");  // inside a container as well
  // A call close inside an open container is skipped as text once the container's close follows.
  EXPECT_EQ(write(R"(</quix:tool_call></quix:value>)"), "");
  // This call close ends the call, now that the dict has closed.
  EXPECT_EQ(write(R"(</quix:tool_call>)"), "");
  const FilterAggregatedResult result = aggregate(std::move(outputs));
  ASSERT_EQ(result.tool_calls.size(), 1u);
  // Stray text inside the dict adds no member, so it closes empty.
  EXPECT_EQ(result.tool_calls[0].arguments, R"({"d": {}})");
}

// Full is a whole close tag, Partial a tail that could still grow into one, and None neither;
// start is the position of the match's '<'.
TEST(FindLeafValueClose, FullPartialOrNone) {
  using Kind = SpecialTokenMatch::Kind;
  struct Case {
    std::string text;
    Kind kind;
    std::size_t start;
  };
  // Blanks, newlines included, may follow "</" and the name; "a<b</quix:value" starts at 3 because
  // the '<' at 1 is followed by 'b'; anything but a blank or '>' after the name, as in
  // "ab</quix:value x", gives None.
  const Case cases[] = {
      {"ab</quix:value>cd</quix:value>", Kind::Full, 2},
      {"ab</ quix:value\n>", Kind::Full, 2},
      {"ab<", Kind::Partial, 2},
      {"ab</", Kind::Partial, 2},
      {"ab</ \t", Kind::Partial, 2},
      {"ab</quix:va", Kind::Partial, 2},
      {"ab</ quix:value ", Kind::Partial, 2},
      {"a<b</quix:value", Kind::Partial, 3},
      {"ab</x", Kind::None, 0},
      {"ab<quix:value", Kind::None, 0},
      {"ab</quix:value x", Kind::None, 0},
      {"ab", Kind::None, 0},
  };
  for (const Case& c : cases) {
    const SpecialTokenMatch m = find_leaf_value_close(c.text);
    EXPECT_EQ(m.kind, c.kind) << c.text;
    // Start is checked only when something matched.
    if (m.kind != Kind::None) {
      EXPECT_EQ(m.start, c.start) << c.text;
    }
  }
  // The token is the matched text itself, the blank before '>' included.
  EXPECT_EQ(find_leaf_value_close("x</quix:value >").token, "</quix:value >");
}

}  // namespace
}  // namespace orvane_tavrin::parsing
