// Runs a shared Jinja conformance suite: jinja_conformance SUITE.json [MIN_PASS_FRACTION]
// Prints every failing case and "N passed, M failed"; exits non-zero below the pass fraction (default 1).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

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
  if (argc < 2) {
    std::cerr << "usage: jinja_conformance SUITE.json [MIN_PASS_FRACTION]\n";
    return 2;
  }
  const double min_pass = argc > 2 ? std::atof(argv[2]) : 1.0;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  const Json suite = orvane_tavrin::json::parse(text.str());

  int passed = 0;
  int failed = 0;
  for (const auto& test : suite.at("tests")) {
    const std::string name = test.at("name").get<std::string>();
    const bool invalid = test.value("invalid", false);
    const Json context = test.contains("context") ? test.at("context") : Json::object();
    std::string got;
    std::string error;
    try {
      auto env = orvane_tavrin::templating::get_jinja_env("chat_template.jinja", test.at("template").get<std::string>());
      got = env.chat_template.render(context);
    } catch (const orvane_tavrin::jinja::TemplateError& e) {
      error = e.what();
    }
    bool ok;
    if (invalid) {
      ok = !error.empty();
    } else {
      ok = error.empty() && got == test.at("result").get<std::string>();
    }
    if (ok) {
      ++passed;
      continue;
    }
    ++failed;
    std::cout << "FAIL " << name << "\n";
    if (invalid) {
      std::cout << "  expected: an error\n  got:      " << shown(got) << "\n";
    } else {
      std::cout << "  expected: " << shown(test.at("result").get<std::string>()) << "\n";
      if (!error.empty()) {
        std::cout << "  got error: " << error << "\n";
      } else {
        std::cout << "  got:      " << shown(got) << "\n";
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  const int total = passed + failed;
  return total > 0 && passed >= min_pass * total ? 0 : 1;
}
