// Wraps PCRE2's 8-bit API with UTF and Unicode properties turned on. The constructor compiles a
// pattern and tries JIT compilation, and the destructor frees the compiled code. Each search makes
// its own match data, runs one match and reports the byte span of the leftmost match. Every search
// adds the bytes it looked at to the work meter. leading_pattern_space builds one static `\S`
// pattern on first use and measures leading whitespace with it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "parsing/regex.h"
#include "parsing/work_meter.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace orvane_tavrin::parsing {
namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

Regex::Regex(std::string_view pattern, const char* fault_text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                        &error, &offset, nullptr);
  if (code_ == nullptr) throw std::runtime_error(fault_text);
  // JIT is an optimisation only; matching works without it.
  pcre2_jit_compile(static_cast<pcre2_code*>(code_), PCRE2_JIT_COMPLETE);
}

Regex::~Regex() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::optional<RegexMatch> Regex::search(std::string_view text, std::size_t from) const {
  auto* code = static_cast<pcre2_code*>(code_);
  // Match data is per call so that one compiled pattern can serve any number of filters.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code, nullptr));
  // PCRE2_NO_UTF_CHECK skips validation, so `text` must already be valid UTF-8.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                             PCRE2_NO_UTF_CHECK, data.get(), nullptr);
  // Every negative code, whether no match or a matching error, is reported as no match.
  if (rc < 0) {
    work_meter::add(text.size() - std::min(from, text.size()) + 1);
    return std::nullopt;
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  work_meter::add(ovector[1] - from + 1);
  return RegexMatch{ovector[0], ovector[1]};
}

std::size_t leading_pattern_space(std::string_view text) {
  static const Regex non_space(R"(\S)", "Invalid non-space regex");
  const std::optional<RegexMatch> found = non_space.search(text);
  // No non-space character means the whole text is whitespace: "  " gives 2, and "  a" gives 2
  // from the match start.
  return found ? found->start : text.size();
}

}  // namespace orvane_tavrin::parsing
