// The same templates, with the same contexts, rendered by the library and by the reference Jinja
// renderer must give the same text. Skipped where python3 or its Jinja2 is missing, unless CI=true.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "conformance/suite_verdict.h"
#include "tests/templating/scratch_path.h"
#include "jinja/error.h"
#include "templating/jinja_env.h"
#include "templating/jinja_vars.h"

namespace orvane_tavrin::templating {
namespace {

using json::Json;

// A file that cannot be opened gives an empty string rather than an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Three outcomes: an absent key gives the caller's default, an explicit null gives nullopt, and
// otherwise the text is parsed into the enum, with an unknown name thrown as the parser's message.
template <class E>
std::optional<E> enum_field(const Json& object, const char* key, std::optional<E> absent) {
  if (!object.contains(key)) return absent;
  if (object[key].is_null()) return std::nullopt;
  std::string error;
  const auto value = enum_from_text<E>(object[key].get<std::string>(), error);
  if (!value) throw std::runtime_error(error);
  return value;
}

// The context a Jinja render would build from the case's inputs, in the render's key order.
Json build_context(const Json& test_case, const Json& inputs) {
  // A case without a build section uses its context as written; each build part adds onto that
  // context, and jinja_vars overwrites messages, documents and available_tools.
  Json context = test_case.at("context");
  if (!test_case.contains("build")) return context;
  const Json& build = test_case["build"];
  if (build.contains("jinja_vars")) {
    // jinja_vars names an entry in the suite's shared inputs, so several cases can reuse one set
    // of messages, tools, documents and tokens.
    const Json& in = inputs.at(build["jinja_vars"].get<std::string>());
    std::vector<Tool> tools;
    for (const auto& t : in.at("tools")) tools.push_back({t.at("name").get<std::string>(), t.at("description").get<std::string>(), t.at("parameters")});
    const auto documents = in.at("documents").get<std::vector<Json>>();
    const auto tokens = in.at("tokens").get<SpecialTokenMap>();
    JinjaVars vars = get_jinja_vars(in.at("messages"), tools, documents, tokens, build.value("vrn5_mode", false));
    context["messages"] = std::move(vars.messages);
    context["documents"] = std::move(vars.documents);
    context["available_tools"] = std::move(vars.tools);
  }
  if (build.contains("common")) {
    const Json& common = build["common"];
    std::optional<std::string> schema;
    if (common.contains("json_schema")) schema = common["json_schema"].get<std::string>();
    add_jinja_substitutions_common(context, common.at("json_mode").get<bool>(), schema,
                                   enum_field<ReasoningType>(common, "reasoning_type", std::nullopt));
  }
  if (build.contains("vrn3")) {
    RenderVrn3Options options;
    // Options start at their defaults; an absent field keeps the default, and a null field clears
    // it.
    options.citation_quality = enum_field<CitationQuality>(build["vrn3"], "citation_quality", options.citation_quality);
    add_jinja_substitutions_vrn3(context, options);
  }
  if (build.contains("vrn4")) {
    RenderVrn4Options options;
    options.grounding = enum_field<Grounding>(build["vrn4"], "grounding", options.grounding);
    add_jinja_substitutions_vrn4(context, options);
  }
  return context;
}

struct Outcome {
  bool ok = false;
  std::string text;  // the output, or the error
};

// Only jinja::TemplateError is caught; any other exception escapes and fails the test.
Outcome render_here(const std::string& source, const Json& context) {
  try {
    return {true, get_jinja_env(std::string(kJinjaTemplateName), source, LstripFrom::Line).chat_template.render(context)};
  } catch (const jinja::TemplateError& e) {
    return {false, e.what()};
  }
}

TEST(JinjaDifferential, ContextsPrintAsTheReferenceRendererPrintsThem) {
  const std::string oracle_dir = TAVRIN_JINJA_ORACLE_DIR;
  if (!std::filesystem::exists(oracle_dir + "/oracle.py")) SKIP_WITHOUT_SUITE("no reference renderer at " + oracle_dir);

  const Json suite = json::parse(read_file(TAVRIN_TEMPLATING_TEST_DIR "/jinja_differential_cases.json"));
  Json batch = Json::array();
  std::vector<Outcome> here;
  // Each case is rendered here first, and its template and context join one batch, so the
  // reference renderer runs once for the whole suite; index i in here and in the batch is the same
  // case.
  for (const auto& test_case : suite.at("cases")) {
    const Json context = build_context(test_case, suite.at("inputs"));
    const std::string source = test_case.at("template").get<std::string>();
    here.push_back(render_here(source, context));
    batch.push_back(Json{{"template", source}, {"context", context}});
  }

  const std::string batch_path = testing_support::scratch_path("jinja_differential_batch.json");
  // The batch is passed through a scratch file, not on the command line.
  std::ofstream(batch_path, std::ios::binary) << json::write_compact(batch);
  const std::string command = "python3 '" TAVRIN_TEMPLATING_TEST_DIR "/jinja_oracle_driver.py' '" + oracle_dir +
                              "' '" + batch_path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // The driver's stdout is read to its end before pclose, which returns the driver's wait status.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  // The scratch file is removed before any assertion can return early.
  std::filesystem::remove(batch_path);
  // 127: the shell found no python3; 3: the driver found no Jinja2.
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 3)) {
    SKIP_WITHOUT_SUITE("python3 with Jinja2 is not available");
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reference renderer failed:\n" << output;

  const Json reference = json::parse(output);
  // Sizes are compared first, since the loop below indexes the reference results by position.
  ASSERT_EQ(reference.size(), here.size());
  for (std::size_t i = 0; i < here.size(); ++i) {
    const std::string name = suite["cases"][i].at("name").get<std::string>();
    const Json& theirs = reference[i];
    // Both sides must succeed; error texts are never compared, only rendered output.
    ASSERT_TRUE(theirs.at("ok").get<bool>()) << name << ": the reference renderer failed: " << theirs.at("error");
    ASSERT_TRUE(here[i].ok) << name << ": " << here[i].text;
    EXPECT_EQ(here[i].text, theirs.at("text").get<std::string>()) << name;
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
