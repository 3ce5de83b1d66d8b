// The built-in Liquid templates are standard Liquid: the reference Ruby implementation renders them
// to the same bytes as our engine. Skipped where ruby or its liquid gem is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conformance/suite_verdict.h"
#include "tests/templating/scratch_path.h"
#include "tests/templating/liquid_template_fixtures.h"

namespace orvane_tavrin::templating::testing {
namespace {

// The script reads a JSON array of {template, context} cases from its first argument and parses
// each template in strict error mode. It renders each with render!, which raises rather than
// embedding errors, and writes a JSON array of output strings to its second argument.
const char kRubyRenderer[] = R"(require "json"
require "liquid"
cases = JSON.parse(File.read(ARGV[0]))
outputs = cases.map { |c| Liquid::Template.parse(c["template"], error_mode: :strict).render!(c["context"]) }
File.write(ARGV[1], JSON.generate(outputs))
)";

// Renders every {"template", "context"} case with Ruby's Liquid; nothing when ruby cannot run it.
std::optional<std::vector<std::string>> render_with_ruby(const Json& cases) {
  // Probe that loads the gem with all output discarded. A non-zero status means ruby or the gem
  // cannot run, and the test is then skipped rather than failed.
  if (std::system("ruby -e 'require \"liquid\"' >/dev/null 2>&1") != 0) return std::nullopt;
  // The script, the cases and the outputs pass through three scratch files, and all three are
  // removed before the outputs are parsed.
  const std::string script = testing_support::scratch_path("liquid_render.rb"),
                    input = testing_support::scratch_path("liquid_cases.json"),
                    output = testing_support::scratch_path("liquid_outputs.json");
  std::ofstream(script) << kRubyRenderer;
  std::ofstream(input) << cases.dump();
  const std::string command = "ruby '" + script + "' '" + input + "' '" + output + "'";
  const bool rendered = std::system(command.c_str()) == 0;
  std::string printed;
  // After a failed run the output file may not exist; printed then stays empty.
  if (std::ifstream in(output); in) printed.assign(std::istreambuf_iterator<char>(in), {});
  for (const std::string& path : {script, input, output}) std::remove(path.c_str());
  // A failed render yields an empty vector, not nullopt, so the caller's size check fails the test
  // instead of skipping it.
  if (!rendered) return std::vector<std::string>{};
  return json::parse(printed).get<std::vector<std::string>>();
}

TEST(LiquidTemplatesPortability, RubyLiquidRendersTheSameBytes) {
  // Documents are JSON text strings. The tools include an escaped quote and an empty description,
  // to compare escaping and blank fields across both engines.
  const std::vector<std::string> documents = {R"({"title": "T"})", R"({"n": 3})"};
  const Json tools = {tool("search", R"(Finds \"it\")", R"({"type": "object"})"), tool("x", "", "{}")};
  // One conversation covering each role branch, mixed content types, tool calls, tool results
  // including an empty one, and a role the templates do not know.
  const Json conversation = {
      message("SYSTEM", {text("S")}),
      message("USER", {text("a"), text("b"), image("<img>"), text("c")}),
      message("CHATBOT", {thinking("plan")},
              {R"({"tool_call_id": "1", "tool_name": "search", "parameters": {"q": 1}})",
               R"({"tool_call_id": "2", "tool_name": "x", "parameters": {}})"}),
      message("TOOL", Json::array(), Json::array(),
              {tool_result(1, {R"({"a": 1})", R"({"b": 2})"}), tool_result(2, Json::array())}),
      message("CHATBOT", {thinking("t"), text("answer"), text("more")}),
      message("UNKNOWN", {text("?")}),
  };
  // The template texts are copied into named strings so each case can point at one. The loop below
  // picks our renderer by comparing that pointer with the address of vrn3.
  const std::string vrn3(builtin_vrn3_liquid_template()), vrn4(builtin_vrn4_liquid_template());
  // Cases mix defaults with set, empty and null values of the context keys for both templates, in
  // the order Ruby renders them.
  const std::vector<std::pair<const std::string*, Json>> cases = {
      {&vrn3, Vrn3{.messages = {message("SYSTEM", {text("S")}), message("USER", {text("U")})}}.context()},
      {&vrn3, Vrn3{.preamble = "Be brief.", .messages = conversation, .documents = documents, .available_tools = tools,
                   .safety_mode = "STRICT", .reasoning_enabled = false, .response_prefix = "P", .json_schema = "{}",
                   .json_mode = true}
                  .context()},
      {&vrn3, Vrn3{.messages = conversation, .documents = documents, .citation_mode = "OFF",
                   .reasoning_enabled = false, .skip_thinking = true}
                  .context()},
      {&vrn3, Vrn3{.preamble = "", .messages = conversation, .available_tools = tools, .reasoning_enabled = true,
                   .skip_preamble = true}
                  .context()},
      {&vrn3, Vrn3{.available_tools = tools, .safety_mode = "NONE", .reasoning_enabled = true, .json_schema = "",
                   .json_mode = true}
                  .context()},
      {&vrn4, Vrn4{.messages = {message("SYSTEM", {text("S")}), message("USER", {text("U")})}}.context()},
      {&vrn4, Vrn4{.developer_instruction = "Dev", .platform_instruction_override = "Obey.", .messages = conversation,
                   .documents = documents, .available_tools = tools, .response_prefix = "P", .json_schema = "{}",
                   .json_mode = true}
                  .context()},
      {&vrn4, Vrn4{.messages = conversation, .available_tools = tools, .grounding = nullptr, .json_schema = "",
                   .json_mode = true}
                  .context()},
  };
  Json ruby_cases = Json::array();
  for (const auto& [source, context] : cases) ruby_cases.push_back({{"template", *source}, {"context", context}});
  const auto ruby_outputs = render_with_ruby(ruby_cases);
  if (!ruby_outputs) SKIP_WITHOUT_SUITE("ruby with the liquid gem is not available");
  ASSERT_EQ(ruby_outputs->size(), cases.size()) << "ruby failed to render";
  // Ruby renders the cases in order, so output i must equal our rendering of case i byte for byte.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string ours = cases[i].first == &vrn3 ? render_vrn3_liquid(cases[i].second) : render_vrn4_liquid(cases[i].second);
    EXPECT_EQ(ours, (*ruby_outputs)[i]) << "case " << i;
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating::testing
