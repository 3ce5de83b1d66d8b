// Runs a Jinja conformance suite: jinja_conformance SUITE.json [KNOWN_FAILURES.txt]
// Prints every failing case that is not a known failure and "N passed, M failed"; passes when
// exactly the known cases fail (none without a list). A missing suite is skipped, or fails under CI=true.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "conformance/suite_verdict.h"
#include "jinja/error.h"
#include "json/json_text.h"
#include "templating/jinja_env.h"

namespace {

using orvane_tavrin::json::Json;

std::string shown(const std::string& s) {
  std::string out;
  orvane_tavrin::json::append_escaped(out, s);
  return "\"" + out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: jinja_conformance SUITE.json [KNOWN_FAILURES.txt]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return conformance::missing_suite(argv[1]);
  conformance::Verdict verdict(conformance::read_known_failures(argc > 2 ? argv[2] : ""));
  std::stringstream text;
  text << in.rdbuf();
  const Json suite = orvane_tavrin::json::parse(text.str());

  for (const auto& test : suite.at("tests")) {
    const bool invalid = test.value("invalid", false);
    const Json context = test.contains("context") ? test.at("context") : Json::object();
    std::string got;
    std::string error;
    try {
      auto env = orvane_tavrin::templating::get_jinja_env("chat_template.jinja", test.at("template").get<std::string>(),
                                                                   orvane_tavrin::templating::LstripFrom::Line);
      got = env.chat_template.render(context);
    } catch (const orvane_tavrin::jinja::TemplateError& e) {
      error = e.what();
    }
    const bool ok = invalid ? !error.empty() : error.empty() && got == test.at("result").get<std::string>();
    std::string detail;
    if (!ok && invalid) {
      detail = "  expected: an error\n  got:      " + shown(got) + "\n";
    } else if (!ok) {
      detail = "  expected: " + shown(test.at("result").get<std::string>()) + "\n" +
               (error.empty() ? "  got:      " + shown(got) : "  got error: " + error) + "\n";
    }
    verdict.record(test.at("name").get<std::string>(), ok, detail);
  }
  return verdict.finish();
}
