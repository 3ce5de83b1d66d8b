// Map keys and compared strings go through same_bytes, which reads short texts as words.
#include <gtest/gtest.h>

#include <string>

#include "jinja/value.h"

namespace orvane_tavrin::jinja {
namespace {

TEST(SameBytes, FindsADifferenceAtEveryPositionOfEveryLength) {
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string a(n, 'k');
    EXPECT_TRUE(same_bytes(a.data(), std::string(a).data(), n)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string b = a;
      b[at] = 'j';
      EXPECT_FALSE(same_bytes(a.data(), b.data(), n)) << n << " at " << at;
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::jinja
