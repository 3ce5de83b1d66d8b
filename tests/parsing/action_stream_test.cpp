// Whole Vorn 4 outputs with JSON tool-call lists through the streaming filter: the aggregated
// calls must not depend on how the output was split into writes.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "json/json_text.h"
#include "memory/false_restrict_warning.h"
#include "parsing/filter.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::parsing {
namespace {

using ordered_json = orvane_tavrin::json::Json;

// A list pretty-printed the way models write it: four-space indentation, one member per line.
const std::string kActionList = R"([
    {
        "tool_call_id": "0",
        "tool_name": "internet_search",
        "parameters": {
            "query": "weather in New York, NY \"today\"",
            "max_results": 5,
            "safe": true
        }
    },
    {
        "tool_call_id": "1",
        "tool_name": "get_time",
        "parameters": {}
    },
    {
        "tool_call_id": "2",
        "tool_name": "python",
        "parameters": {
            "code": "import math\nprint(math.pi)  # \u03c0 \\ done",
            "options": {
                "timeout": 2.5,
                "env": ["A=1", "B=2"],
                "unicode": "Zürich 日本 😀"
            },
            "tags": [],
            "note": null,
            "offset": -0.5e-3
        }
    },
    {
        "tool_call_id": "3",
        "tool_name": "get_time",
        "parameters": {}
    }
])";

std::string vrn4_output(const std::string& actions) {
  return "<|START_THINKING|>I will look this up.<|END_THINKING|><|START_ACTION|>" + actions +
         "<|END_ACTION|>";
}

FilterOptions vrn4(bool processed) {
  FilterOptions o = FilterOptions{}.vrn4();
  if (processed) o.with_stream_processed_params();
  return o;
}

// Pieces of `size` bytes, never cutting a character.
std::vector<std::string> pieces(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = std::min(text.size(), i + size);
    while (!utf8::is_char_boundary(text, end)) ++end;
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// Every way of feeding the output that the issue names, each with a fresh filter.
std::vector<std::pair<std::string, FilterAggregatedResult>> every_split(const FilterOptions& options,
                                                                        const std::string& output) {
  std::vector<std::pair<std::string, FilterAggregatedResult>> results;
  results.emplace_back("whole", new_filter(options).process_full(std::vector{output}));
  results.emplace_back("at special tokens", new_filter(options).process_full_text(output));
  for (std::size_t size : {1u, 2u, 3u, 4u, 7u, 16u}) {
    results.emplace_back(std::to_string(size) + " bytes",
                         new_filter(options).process_full(pieces(output, size)));
  }
  // Cut inside characters too, as byte-level tokens may be.
  std::vector<std::string> bytes;
  for (char c : output) bytes.emplace_back(1, c);
  results.emplace_back("single bytes", new_filter(options).process_full(bytes));
  FilterOptions chunked = options;
  chunked.with_chunk_size(3);
  results.emplace_back("chunk size 3", new_filter(chunked).process_full(pieces(output, 2)));
  return results;
}

void expect_same_calls_every_way(const FilterOptions& options, const std::string& output,
                                 const std::vector<AccumulatedToolCall>& expected) {
  for (const auto& [how, result] : every_split(options, output)) {
    EXPECT_EQ(result.tool_calls, expected) << how;
  }
}

std::string joined(const std::vector<FilterToolParameter>& params, const std::string& name) {
  std::string value;
  for (const auto& p : params) {
    if (p.name == name) value += p.value_delta;
  }
  return value;
}

TEST(ActionStream, RawArgumentsAreTheParametersWrittenHoweverTheOutputIsSplit) {
  const ordered_json written = ordered_json::parse(kActionList);
  const FilterAggregatedResult whole =
      new_filter(vrn4(false)).process_full(std::vector{vrn4_output(kActionList)});
  ASSERT_EQ(whole.tool_calls.size(), written.size());
  EXPECT_EQ(whole.reasoning, "I will look this up.");
  for (std::size_t i = 0; i < written.size(); ++i) {
    const AccumulatedToolCall& call = whole.tool_calls[i];
    EXPECT_EQ(call.index, i);
    EXPECT_EQ(call.id, written[i]["tool_call_id"]);
    EXPECT_EQ(call.name, written[i]["tool_name"]);
    EXPECT_TRUE(call.processed_params.empty());
    if (written[i]["parameters"].empty()) {
      EXPECT_EQ(call.arguments, "");  // an empty parameters object carries no argument text
    } else {
      EXPECT_EQ(ordered_json::parse(call.arguments), written[i]["parameters"]) << call.arguments;
    }
  }
  // Indentation of 12 and 16 spaces loses 8.
  EXPECT_NE(whole.tool_calls[2].arguments.find("\n    \"code\""), std::string::npos);
  EXPECT_NE(whole.tool_calls[2].arguments.find("\n        \"timeout\""), std::string::npos);
  expect_same_calls_every_way(vrn4(false), vrn4_output(kActionList), whole.tool_calls);
  // Vorn 3 writes its tool calls the same way.
  const std::string vrn3_output = "<|START_ACTION|>" + kActionList + "<|END_ACTION|>";
  EXPECT_EQ(new_filter(FilterOptions{}.vrn3()).process_full_text(vrn3_output).tool_calls, whole.tool_calls);
}

TEST(ActionStream, ProcessedParametersAddUpToEachValueHoweverTheOutputIsSplit) {
  const ordered_json written = ordered_json::parse(kActionList);
  const FilterAggregatedResult whole =
      new_filter(vrn4(true)).process_full(std::vector{vrn4_output(kActionList)});
  ASSERT_EQ(whole.tool_calls.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const AccumulatedToolCall& call = whole.tool_calls[i];
    SCOPED_TRACE(call.name);
    EXPECT_EQ(call.id, written[i]["tool_call_id"]);
    EXPECT_EQ(call.arguments, "");
    const ordered_json& params = written[i]["parameters"];
    ASSERT_EQ(call.processed_params.size(), params.size());
    std::size_t k = 0;
    for (const auto& [name, value] : params.items()) {
      EXPECT_EQ(call.processed_params[k++].name, name);
      EXPECT_EQ(ordered_json::parse(joined(call.processed_params, name)), value) << name;
    }
  }
  // Values come as written, pretty-printing inside them included.
  EXPECT_EQ(joined(whole.tool_calls[0].processed_params, "query"), R"("weather in New York, NY \"today\"")");
  EXPECT_EQ(joined(whole.tool_calls[2].processed_params, "offset"), "-0.5e-3");
  EXPECT_NE(joined(whole.tool_calls[2].processed_params, "options").find("\n                \"timeout\""),
            std::string::npos);
  expect_same_calls_every_way(vrn4(true), vrn4_output(kActionList), whole.tool_calls);
}

// An empty parameters object followed by further calls in the same write: the next call's
// parameters must not be taken for this one's.
TEST(ActionStream, EmptyParametersBeforeFurtherCallsLoseNoCall) {
  const std::string list = R"([{"tool_call_id": "a", "tool_name": "now", "parameters": {}}, )"
                           R"({"tool_call_id": "b", "tool_name": "search", "parameters": {"q": "x y"}}, )"
                           R"({"tool_call_id": "c", "tool_name": "now", "parameters": {   }}, )"
                           R"({"tool_call_id": "d", "tool_name": "add", "parameters": {"a": 1, "b": [2]}}])";
  const auto call = [](std::size_t index, std::string id, std::string name, std::string arguments,
                       std::vector<FilterToolParameter> params) {
    return AccumulatedToolCall{index, std::move(id), std::move(name), std::move(arguments),
                               std::move(params)};
  };
  const std::vector<AccumulatedToolCall> raw = {
      call(0, "a", "now", "", {}),
      call(1, "b", "search", R"({"q": "x y"})", {}),
      call(2, "c", "now", "", {}),
      call(3, "d", "add", R"({"a": 1, "b": [2]})", {}),
  };
  const std::vector<AccumulatedToolCall> processed = {
      call(0, "a", "now", "", {}),
      call(1, "b", "search", "", {{"q", R"("x y")"}}),
      call(2, "c", "now", "", {}),
      call(3, "d", "add", "", {{"a", "1"}, {"b", "[2]"}}),
  };
  // Two tool-action sections as well: the second continues the indices of the first.
  const std::string two_sections = vrn4_output(list) + "<|START_ACTION|>" +
                                   R"([{"tool_call_id": "e", "tool_name": "now", "parameters": {}}])" +
                                   "<|END_ACTION|>";
  std::vector<AccumulatedToolCall> raw_more = raw, processed_more = processed;
  raw_more.push_back(call(4, "e", "now", "", {}));
  processed_more.push_back(call(4, "e", "now", "", {}));

  expect_same_calls_every_way(vrn4(false), vrn4_output(list), raw);
  expect_same_calls_every_way(vrn4(true), vrn4_output(list), processed);
  expect_same_calls_every_way(vrn4(false), two_sections, raw_more);
  expect_same_calls_every_way(vrn4(true), two_sections, processed_more);
}

// JSON text as models also write it: newlines and tabs inside strings raw, not escaped.
std::string with_raw_controls(const std::string& json_text) {
  std::string out;
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (c != '\\' || i + 1 == json_text.size()) {
      out += c;
      continue;
    }
    const char escaped = json_text[++i];
    if (escaped == 'n' || escaped == 't') {
      out += escaped == 'n' ? '\n' : '\t';
    } else {
      out += c;
      out += escaped;
    }
  }
  return out;
}

// Random tool-call lists as a JSON writer prints them (compact or indented), or with raw newlines and
// tabs in their strings: the calls come out as written, with the arguments valid JSON, whatever the
// split.
TAVRIN_FALSE_RESTRICT_WARNING_OFF
TEST(ActionStream, RandomListsGiveTheWrittenCallsHoweverSplit) {
  std::mt19937 rng(6);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::vector<std::string> words = {"a",    " ", "New York", "\"q\"", "\\", "\n", "é",
                                          "日本", "😀", "}",        ",",     ":",  "{",    "\t"};
  const auto text = [&] {
    std::string s;
    for (std::size_t n = pick(4); n > 0; --n) s += words[pick(words.size())];
    return s;
  };
  std::function<ordered_json(int)> value = [&](int depth) -> ordered_json {
    switch (depth > 1 ? pick(4) : pick(6)) {
      case 0:
        return text();
      case 1:
        return std::vector<double>{-1.5, 0, 1e21, 42}[pick(4)];
      case 2:
        return std::vector<ordered_json>{true, false, nullptr}[pick(3)];
      case 3:
        return static_cast<int>(pick(1000)) - 500;
      case 4: {
        ordered_json a = ordered_json::array();
        for (std::size_t n = pick(3); n > 0; --n) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        ordered_json o = ordered_json::object();
        for (std::size_t n = pick(3); n > 0; --n) o["k" + text()] = value(depth + 1);
        return o;
      }
    }
  };
  for (int round = 0; round < 150; ++round) {
    ordered_json list = ordered_json::array();
    for (std::size_t n = 1 + pick(3); n > 0; --n) {
      ordered_json params = ordered_json::object();
      for (std::size_t k = pick(4); k > 0; --k) params["p" + std::to_string(k) + text()] = value(0);
      list.push_back({{"tool_call_id", "id" + text()}, {"tool_name", "t" + text()}, {"parameters", params}});
    }
    const int indent = std::vector<int>{-1, 2, 4}[pick(3)];
    const bool raw_controls = round % 2 == 1;
    const auto as_written = [&](const ordered_json& value) {
      const std::string text = value.dump(indent);
      return raw_controls ? with_raw_controls(text) : text;
    };
    const std::string output = vrn4_output(as_written(list));
    SCOPED_TRACE(output);
    for (bool processed : {false, true}) {
      const FilterAggregatedResult whole = new_filter(vrn4(processed)).process_full(std::vector{output});
      ASSERT_EQ(whole.tool_calls.size(), list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        const AccumulatedToolCall& call = whole.tool_calls[i];
        const ordered_json& params = list[i]["parameters"];
        // Ids and names come as written, escapes included.
        EXPECT_EQ("\"" + call.id + "\"", as_written(list[i]["tool_call_id"]));
        EXPECT_EQ("\"" + call.name + "\"", as_written(list[i]["tool_name"]));
        if (!processed) {
          EXPECT_EQ(call.arguments.empty() ? ordered_json::object() : ordered_json::parse(call.arguments),
                    params);
          continue;
        }
        ASSERT_EQ(call.processed_params.size(), params.size());
        std::size_t k = 0;
        for (const auto& [name, v] : params.items()) {
          EXPECT_EQ("\"" + call.processed_params[k++].name + "\"", as_written(name));
        }
        k = 0;
        for (const auto& [name, v] : params.items()) EXPECT_EQ(ordered_json::parse(call.processed_params[k++].value_delta), v);
      }
      for (const auto& [how, result] : every_split(vrn4(processed), output)) {
        ASSERT_EQ(result.tool_calls, whole.tool_calls) << how << (processed ? " processed" : " raw");
      }
    }
  }
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

// What streaming callers rely on: a call's id and name arrive once, indices never go back, and
// argument text only grows.
// A section that ends in a run of backslashes: the run waits for the character it escapes, but
// what comes before it is read, in one write as in many.
TEST(ActionStream, TrailingBackslashesHoldBackOnlyThemselves) {
  const std::string cut = R"([{"tool_call_id": "a", "tool_name": "calc", "parameters": {"expr": "x\\y)" +
                          std::string(40, '\\');
  for (bool processed : {false, true}) {
    const std::vector<AccumulatedToolCall> expected = {
        processed ? AccumulatedToolCall{0, "a", "calc", "", {{"expr", R"("x\\y)"}}}
                  : AccumulatedToolCall{0, "a", "calc", R"({"expr": "x\\y)", {}}};
    expect_same_calls_every_way(vrn4(processed), vrn4_output(cut), expected);
  }
}

// Whitespace after a colon is skipped as the colon's pattern skips it, whether or not the colon
// and the value come in the same write: U+180E, and a vertical tab, which is no JSON whitespace.
TEST(ActionStream, SpaceAfterTheColonIsTheSameWhateverTheSplit) {
  const std::string list = "[{\"tool_call_id\": \"a\", \"tool_name\": \"f\", \"parameters\": "
                           "{\"flag\":\u180e true, \"text\": \v\"x\", \"n\": 1}}]";
  expect_same_calls_every_way(vrn4(true), vrn4_output(list),
                              {AccumulatedToolCall{0, "a", "f", "", {{"flag", "true"}, {"text", R"("x")"}, {"n", "1"}}}});
}

TEST(ActionStream, DeltaContract) {
  for (bool processed : {false, true}) {
    FilterImpl filter = new_filter(vrn4(processed));
    std::vector<FilterToolCallDelta> deltas;
    for (const auto& piece : pieces(vrn4_output(kActionList), 3)) {
      for (auto& out : filter.write_text(piece)) {
        if (out.tool_call_delta) deltas.push_back(std::move(*out.tool_call_delta));
      }
    }
    std::vector<int> ids(4, 0), names(4, 0);
    std::size_t last_index = 0;
    for (const auto& d : deltas) {
      ASSERT_LT(d.index, 4u);
      EXPECT_GE(d.index, last_index);
      last_index = d.index;
      ids[d.index] += !d.id.empty();
      names[d.index] += !d.name.empty();
      if (d.param_delta) {
        EXPECT_FALSE(d.param_delta->name.empty());
      }
    }
    EXPECT_EQ(ids, std::vector<int>(4, 1));
    EXPECT_EQ(names, std::vector<int>(4, 1));
  }
}

TEST(ActionStream, StreamToolActionsOffEmitsNothing) {
  FilterOptions o = vrn4(true);
  o.settings.stream_tool_actions = false;
  const FilterAggregatedResult r = new_filter(o).process_full(pieces(vrn4_output(kActionList), 4));
  EXPECT_TRUE(r.tool_calls.empty());
  EXPECT_FALSE(r.content);
}

}  // namespace
}  // namespace orvane_tavrin::parsing
