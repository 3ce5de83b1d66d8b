// The filter's fixed regular expressions: PCRE2 with Unicode properties (so `\s` is any Unicode
// whitespace), compiled once on first use and shared read-only afterwards.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvane_tavrin::parsing {

struct RegexMatch {
  std::size_t start = 0;  // byte offset of the match in the searched text
  std::size_t end = 0;    // byte offset just past it
};

class Regex {
 public:
  // Compiles `pattern`; a failure is an internal fault that throws std::runtime_error(fault_text).
  Regex(std::string_view pattern, const char* fault_text);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The leftmost match in `text` at or after byte `from`. `text` must be valid UTF-8.
  std::optional<RegexMatch> search(std::string_view text, std::size_t from = 0) const;

 private:
  void* code_;  // pcre2_code_8, kept out of the header
};

// Length of the run of `\s` characters that starts `text` (valid UTF-8), with `\s` as the patterns
// read it, so that whitespace skipped by hand agrees with whitespace a pattern skips.
std::size_t leading_pattern_space(std::string_view text);

}  // namespace orvane_tavrin::parsing
