// Runs a suite of Golden Liquid cases: liquid_conformance SUITE.json [KNOWN_FAILURES.txt]
// A case passes when the output equals its result (or one of its results), or, for an invalid
// case, when parsing or rendering fails. Prints each failure that is not a known failure, then
// "N passed, M failed"; passes when exactly the known cases fail (none without a list). A missing
// suite is skipped, or fails under CI=true.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "conformance/suite_verdict.h"
#include "json/json_text.h"
#include "liquid/template.h"

namespace {

using ordered_json = orvane_tavrin::json::Json;
namespace liquid = orvane_tavrin::liquid;

struct Outcome {
  bool passed = false;
  std::string detail;
};

Outcome run_case(const ordered_json& c) {
  const std::string& source = c.at("template").get_ref<const std::string&>();
  const ordered_json data = c.contains("data") ? c.at("data") : ordered_json::object();
  const bool invalid = c.value("invalid", false);
  std::string output;
  try {
    output = liquid::Template::parse(source).render(data);
  } catch (const liquid::LiquidError& e) {
    return Outcome{invalid, std::string("error: ") + e.what()};
  }
  if (invalid) return Outcome{false, "rendered " + ordered_json(output).dump() + " but the case is invalid"};
  if (c.contains("results")) {
    for (const auto& r : c.at("results")) {
      if (r.get_ref<const std::string&>() == output) return Outcome{true, {}};
    }
    return Outcome{false,
                   "got " + ordered_json(output).dump() + ", expected one of " + c.at("results").dump()};
  }
  const std::string& expected = c.at("result").get_ref<const std::string&>();
  if (output == expected) return Outcome{true, {}};
  return Outcome{false, "got " + ordered_json(output).dump() + ", expected " + ordered_json(expected).dump()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: liquid_conformance SUITE.json [KNOWN_FAILURES.txt]\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) return conformance::missing_suite(argv[1]);
  conformance::Verdict verdict(conformance::read_known_failures(argc > 2 ? argv[2] : ""));
  const ordered_json suite = ordered_json::parse(in);
  for (const auto& c : suite.at("tests")) {
    const Outcome outcome = run_case(c);
    verdict.record(c.at("name").get<std::string>(), outcome.passed,
                   "  template: " + c.at("template").dump() + "\n  " + outcome.detail + "\n");
  }
  return verdict.finish();
}
