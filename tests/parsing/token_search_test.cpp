/*
 * Checks find_partial on a table of texts and key lists: whether a key is found whole, only begun
 * at the end of the text, or not at all, where it starts, and for a whole match which key.
 */
#include "parsing/token_search.h"

#include <gtest/gtest.h>

namespace orvane_tavrin::parsing {
namespace {

using Kind = SpecialTokenMatch::Kind;

TEST(FindPartial, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> keys;
    Kind kind;
    std::string token;
    std::size_t start;
  };
  const std::vector<Case> cases = {
      {"hello", {"<a>"}, Kind::None, "", 0},
      {"x<a>y<b>", {"<b>", "<a>"}, Kind::Full, "<a>", 1},
      {"x<ab>", {"<a", "<ab>"}, Kind::Full, "<a", 1},  // equal starts: the earlier key
      {"x<ab>", {"<ab>", "<a"}, Kind::Full, "<ab>", 1},
      {"abc<|STA", {"<|START|>"}, Kind::Partial, "", 3},
      {"ab<<", {"<x", "<<y"}, Kind::Partial, "", 2},  // the smallest partial start
      {"a\xC3", {"\xC3\xA9"}, Kind::None, "", 0},     // a beginning must end on a character boundary
      {"abc", {""}, Kind::Full, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SpecialTokenMatch m = find_partial(c.text, c.keys);
    EXPECT_EQ(m.kind, c.kind);
    // Start is checked only when something was found, and the key only for a whole match; the
    // empty key counts as found whole at 0.
    if (c.kind != Kind::None) {
      EXPECT_EQ(m.start, c.start);
    }
    if (c.kind == Kind::Full) {
      EXPECT_EQ(m.token, c.token);
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::parsing
