// What the conformance runners share: a suite that is missing, and the verdict of a run against the
// suite's list of known failures.
//
// A missing suite is skipped (exit 77, ctest's SKIP_RETURN_CODE) on a developer's machine and
// fails under CI=true, so CI never goes green without the suites. A run passes when exactly the
// listed cases fail: a new failure fails it, and so does a listed case that now passes or that
// the suite no longer has, so the list stays honest.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace conformance {

constexpr int kSkipped = 77;

// Under CI=true every shared suite and reference renderer must be there.
inline bool ci_needs_every_suite() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// The exit code for a suite file that does not exist.
inline int missing_suite(const std::string& path) {
  if (ci_needs_every_suite()) {
    std::cerr << "conformance suite " << path << " is missing; CI=true needs every shared suite\n";
    return 1;
  }
  std::cout << "conformance suite " << path << " is missing: skipped\n";
  return kSkipped;
}

// The case names of a known-failures file: one a line; blank lines and lines starting with '#'
// are ignored. No file (an empty path) lists nothing.
inline std::set<std::string> read_known_failures(const std::string& path) {
  std::set<std::string> names;
  if (path.empty()) return names;
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot open " << path << "\n";
    std::exit(2);
  }
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line.front() != '#') names.insert(line);
  }
  return names;
}

// Collects the cases of one run and gives its verdict.
class Verdict {
 public:
  explicit Verdict(std::set<std::string> known_failures) : known_(std::move(known_failures)) {}

  // Records one case; a failure prints `detail`, unless the case is a known failure.
  void record(const std::string& name, bool passed, const std::string& detail) {
    seen_.insert(name);
    const bool known = known_.count(name) != 0;
    if (passed) {
      ++passed_;
      if (known) {
        std::cout << "NOW PASSES " << name << " (remove it from the known failures)\n";
        ++surprises_;
      }
      return;
    }
    ++failed_;
    if (known) return;
    std::cout << "FAIL " << name << "\n" << detail;
    ++surprises_;
  }

  // Prints the closing line and returns the exit code: 0 when exactly the known cases failed.
  int finish() {
    for (const std::string& name : known_) {
      if (seen_.count(name) == 0) {
        std::cout << "NOT IN SUITE " << name << " (remove it from the known failures)\n";
        ++surprises_;
      }
    }
    std::cout << passed_ << " passed, " << failed_ << " failed\n";
    if (passed_ + failed_ == 0) {
      std::cout << "the suite has no cases\n";
      return 1;
    }
    return surprises_ == 0 ? 0 : 1;
  }

 private:
  std::set<std::string> known_;
  std::set<std::string> seen_;
  int passed_ = 0;
  int failed_ = 0;
  int surprises_ = 0;
};

}  // namespace conformance

// In a gtest: leaves the test out for want of a suite or a reference renderer, or fails it under CI.
#define SKIP_WITHOUT_SUITE(reason)                                          \
  do {                                                                      \
    if (::conformance::ci_needs_every_suite()) FAIL() << (reason) << " (CI=true)"; \
    GTEST_SKIP() << (reason);                                               \
  } while (0)
