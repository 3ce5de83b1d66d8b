// The C writes hand their bytes to one stream: characters cut between calls are joined, stop strings
// and tokens are found across the cut, and only bytes that can never be a character are replaced,
// with the filter's warning record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log/capture_log.h"
#include "ffi/tavrin.h"

namespace orvane_tavrin::ffi {
namespace {

struct Case {
  const char* name;
  std::vector<const char*> exclusive_stops;
  std::vector<const char*> writes;
  std::string content;
  std::vector<std::string> warned;  // the bytes each warning record names
};

std::string stream(const Case& c) {
  FilterOptions* options = tavrin_filter_options_new();
  tavrin_filter_options_with_exclusive_stops(options, c.exclusive_stops.data(), c.exclusive_stops.size());
  FilterImpl* filter = tavrin_filter_new(options);
  tavrin_filter_options_free(options);
  std::string content;
  const auto take = [&](CFilterResult* r) {
    EXPECT_TRUE(r != nullptr && r->error == nullptr);
    if (r != nullptr && r->result != nullptr && r->result->content != nullptr) content += r->result->content;
    tavrin_aggregated_result_free(r);
  };
  for (const char* w : c.writes) take(tavrin_filter_write_decoded(filter, w));
  take(tavrin_filter_flush_partials(filter));
  tavrin_filter_free(filter);
  return content;
}

TEST(FilterWrite, BytesOfAllWritesAreOneStream) {
  const std::string replacement = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"emoji in two writes", {}, {"I \xF0\x9F\x98", "\x80 it"}, "I \xF0\x9F\x98\x80 it", {}},
      {"CJK a byte per write", {}, {"\xE6", "\x97", "\xA5"}, "\xE6\x97\xA5", {}},
      {"stop cut inside a character", {"\xE6\x97\xA5!"}, {"a\xE6\x97", "\xA5!b"}, "a", {}},
      {"ill-formed byte", {}, {"a\xC0z"}, "a" + replacement + "z", {"[97, 192, 122]"}},
      {"unfinished at the end", {}, {"a", "\xF0\x9F\x98"}, "a" + replacement, {"[240, 159, 152]"}},
      {"unfinished before more text", {}, {"a\xE2\x82", " b"}, "a" + replacement + " b", {"[226, 130, 32, 98]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CaptureLog log;
    EXPECT_EQ(stream(c), c.content);
    std::vector<testing::LogRecord> expected;
    for (const auto& bytes : c.warned) {
      expected.push_back({log::Level::Warn, "orvane_tavrin::parsing::filter", "emitting invalid utf8: " + bytes});
    }
    EXPECT_EQ(log.records(), expected);
  }
}

}  // namespace
}  // namespace orvane_tavrin::ffi
