// Whole tool-call sections, flat and nested, written as the Vorn 5 templates write them and fed to
// the filter in many different splits: the aggregated arguments of every call must be the JSON of
// the parameters the markup encodes, whatever the split.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "json/json_text.h"
#include "parsing/filter.h"

namespace orvane_tavrin::parsing {
namespace {

using Json = orvane_tavrin::json::Json;

// One expected call: params is the object the markup must encode, and the aggregated arguments are
// compared with it.
struct Call {
  std::string id;
  std::string name;
  Json params;  // an object
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // Searching again from just after the inserted text keeps a replacement that contains the
  // searched text, such as '&' into "&amp;", from being replaced again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}
std::string xml_text(const std::string& s) {
  // '&' is replaced first; otherwise the '&' of each "&lt;" would turn it into "&amp;lt;".
  return replace_all(replace_all(replace_all(s, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}
// Attribute values also need '"' escaped because they sit inside double quotes.
std::string xml_attr(const std::string& s) { return replace_all(xml_text(s), "\"", "&quot;"); }

enum class Markup { Flat, FlatUnescaped, Nested };

// Null becomes a json leaf holding null, a string a raw leaf, an object a dict of named children,
// an array a list of unnamed children, and numbers and booleans json leaves holding their JSON
// text.
std::string quix_value(const std::string* name, const Json& value) {
  std::string kind;
  std::string content;
  if (value.is_null()) {
    kind = "json";
    content = "null";
  } else if (value.is_string()) {
    kind = "raw";
    // Raw text is written without entities, matching the nested preset that takes leaf text as
    // written.
    content = value.get<std::string>();
  } else if (value.is_object()) {
    kind = "dict";
    for (const auto& [key, member] : value.items()) content += quix_value(&key, member);
  } else if (value.is_array()) {
    kind = "list";
    for (const Json& element : value) content += quix_value(nullptr, element);
  } else {
    kind = "json";
    content = value.dump();
  }
  // A null name, as for list elements, leaves out the name attribute.
  const std::string name_attr = name ? " name=\"" + xml_attr(*name) + "\"" : "";
  return "<quix:value" + name_attr + " type=\"" + kind + "\">" + content + "</quix:value>";
}

// Nested markup uses value elements; flat markup writes strings as their text and other values as
// dumped JSON, escapes the text only for Flat, and marks string="true" only for strings.
std::string quix_param(Markup markup, const std::string& name, const Json& value) {
  if (markup == Markup::Nested) return quix_value(&name, value);
  const bool is_string = value.is_string();
  std::string text = is_string ? value.get<std::string>() : value.dump();
  if (markup == Markup::Flat) text = xml_text(text);
  return "<quix:tool_param name=\"" + xml_attr(name) + "\" string=\"" + (is_string ? "true" : "false") +
         "\">" + text + "</quix:tool_param>";
}

std::string model_output(Markup markup, const std::vector<Call>& calls) {
  // The thinking block and section tags lead the vrn5 preset to the calls; ids are written without
  // escaping.
  std::string out = "<|START_THINKING|>I will call the tools.<|END_THINKING|><quix:tool_calls>";
  for (const Call& call : calls) {
    out += "<quix:tool_call id=\"" + call.id + "\" name=\"" + xml_attr(call.name) + "\">";
    for (const auto& [name, value] : call.params.items()) out += quix_param(markup, name, value);
    out += "</quix:tool_call>";
  }
  return out + "</quix:tool_calls>";
}

FilterOptions options_for(Markup markup, bool processed) {
  FilterOptions options = FilterOptions().vrn5();
  if (markup == Markup::FlatUnescaped) options.quix_no_xml_text_decode();
  if (markup == Markup::Nested) options.quix_nested_xml();
  if (processed) options.with_stream_processed_params();
  return options;
}

// Splits at character boundaries only: each write is whole UTF-8 text.
std::vector<std::string> split(const std::string& text, std::mt19937& rng, std::size_t max_piece) {
  std::vector<std::string> pieces;
  std::uniform_int_distribution<std::size_t> length(1, max_piece);
  std::size_t at = 0;
  while (at < text.size()) {
    // Continuation bytes have the form 10xxxxxx, so the end moves past them to the next character
    // start; a piece can therefore be longer than max_piece.
    std::size_t end = std::min(text.size(), at + length(rng));
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// The writes' deltas, checked for the delta contract: tool-call indices never go back.
std::vector<FilterOutput> run(FilterImpl& filter, const std::vector<std::string>& writes) {
  std::vector<FilterOutput> outputs;
  for (const std::string& w : writes) {
    for (FilterOutput& out : filter.write_text(w)) outputs.push_back(std::move(out));
  }
  // After all writes, flushing must find no half-built call left.
  const FilterAggregatedResult tail = filter.flush_partials();
  EXPECT_TRUE(tail.tool_calls.empty());
  std::size_t last_index = 0;
  for (const FilterOutput& out : outputs) {
    if (!out.tool_call_delta) continue;
    // Indices only stay or grow from one delta to the next; starting at 0 lets the first delta
    // have any index.
    EXPECT_GE(out.tool_call_delta->index, last_index);
    last_index = out.tool_call_delta->index;
  }
  return outputs;
}

void expect_calls(const FilterAggregatedResult& result, const std::vector<Call>& calls, bool processed,
                  const std::string& label) {
  ASSERT_EQ(result.tool_calls.size(), calls.size()) << label;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const AccumulatedToolCall& got = result.tool_calls[i];
    EXPECT_EQ(got.index, i) << label;
    EXPECT_EQ(got.id, calls[i].id) << label;
    EXPECT_EQ(got.name, calls[i].name) << label;
    if (!processed) {
      // Parsing without exceptions turns broken arguments into a discarded value that fails the
      // comparison instead of stopping the test.
      EXPECT_EQ(Json::parse(got.arguments, nullptr, false), calls[i].params) << label << "\n"
                                                                             << got.arguments;
      continue;
    }
    // In processed mode the call is rebuilt from its named pieces, each value parsed as JSON, and
    // compared with the expected object.
    Json params = Json::object();
    for (const FilterToolParameter& p : got.processed_params)
      params[p.name] = Json::parse(p.value_delta, nullptr, false);
    EXPECT_EQ(params, calls[i].params) << label;
  }
}

const std::vector<Call>& sample_calls() {
  // The values cover characters that need escaping in XML and JSON, entity-like text, multibyte
  // and control characters, nested and empty containers, an empty parameter name and a call name
  // with markup characters.
  static const std::vector<Call> calls = {
      {"0", "web_search",
       Json::parse(R"({"query": "cats & dogs <3 \"quoted\" 'apos' a&lt;b", "limit": 5, "ratio": -0.25,
                       "flag": true, "none": null, "empty": "", "unicode": "żółw 🐢 —\n\ttab",
                       "ctrl": "\u0001\u001f back\\slash /", "filters": {"lang": ["en", "fr"], "deep": {"a": "x<y"}},
                       "list": [1, "a", null, [], {}, [{"k": "v"}]], "empty_object": {}})")},
      {"1", "no_params", Json::object()},
      {"2", "odd <name> & \"quotes\"",
       Json::parse(R"({"a&b": 1, "<tag>": "x", "quo\"te": "y", "": "no name"})")},
  };
  return calls;
}

struct Variant {
  Markup markup;
  bool processed;
  const char* label;
};
constexpr Variant kVariants[] = {
    {Markup::Flat, false, "flat"},
    {Markup::Flat, true, "flat processed"},
    {Markup::FlatUnescaped, false, "flat without entity decoding"},
    {Markup::Nested, false, "nested"},
    {Markup::Nested, true, "nested processed"},
};

TEST(QuixStream, ArgumentsEqualTheEncodedParametersWhateverTheSplit) {
  for (const Variant& v : kVariants) {
    // Text given unescaped must not look like markup: the unescaped variant gets plain strings.
    std::vector<Call> calls = sample_calls();
    if (v.markup == Markup::FlatUnescaped) {
      calls[0].params["query"] = "a <b> & &amp; \"c\"";
      calls[0].params.erase("filters");
    }
    const std::string text = model_output(v.markup, calls);
    const FilterOptions options = options_for(v.markup, v.processed);
    // With a maximum piece of 1 the generator's values do not matter: every piece is one
    // character.
    std::mt19937 char_by_char(0);
    std::vector<std::pair<std::string, std::vector<std::string>>> splits = {
        {"one write", {text}}, {"char by char", split(text, char_by_char, 1)}};
    // Twenty more splits use seeded generators with maximum piece sizes from 2 up to 59 in steps
    // of 3, so any failure can be reproduced.
    for (unsigned seed = 0; seed < 20; ++seed) {
      std::mt19937 rng(seed);
      splits.push_back({"seed " + std::to_string(seed), split(text, rng, 2 + seed * 3)});
    }
    for (const auto& [name, writes] : splits) {
      FilterImpl filter = new_filter(options);
      expect_calls(aggregate(run(filter, writes)), calls, v.processed, std::string(v.label) + ", " + name);
    }
    // process_full_text on a fresh filter must give the same calls as every split.
    FilterImpl whole = new_filter(options);
    expect_calls(whole.process_full_text(text), calls, v.processed,
                 std::string(v.label) + ", process_full_text");
  }
}

}  // namespace
}  // namespace orvane_tavrin::parsing
