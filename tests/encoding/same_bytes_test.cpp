// same_bytes reads short texts as words: a difference must be found at every position of every
// length, across the word sizes and the overlap of the two words.
#include "encoding/same_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane_tavrin::encoding {
namespace {

TEST(SameBytes, FindsADifferenceAtEveryPositionOfEveryLength) {
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string a(n, 'k');
    EXPECT_TRUE(same_bytes(a, std::string(a))) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string b = a;
      b[at] = 'j';
      EXPECT_FALSE(same_bytes(a, b)) << n << " at " << at;
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::encoding
