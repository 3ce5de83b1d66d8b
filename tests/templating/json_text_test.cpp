/*
 * Table-driven check that add_spaces_to_json_encoding puts one space after each comma and colon
 * outside JSON string literals, while respecting backslash escapes inside them.
 */
#include "templating/json_text.h"

#include <gtest/gtest.h>

namespace orvane_tavrin::templating {
namespace {

TEST(AddSpacesToJsonEncoding, SpacesSeparatorsOutsideStringsOnly) {
  // A colon that already has a space gains a second one, so the function does not normalise
  // spacing; empty input stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a":1,"b":[1,2],"c":"x,y:z"})", R"({"a": 1, "b": [1, 2], "c": "x,y:z"})"},
      {R"({"a":"p\\","b":1})", R"({"a": "p\\", "b": 1})"},
      {R"({"a":"q\",r"})", R"({"a": "q\",r"})"},
      {R"(["\\\"",1])", R"(["\\\"", 1])"},
      {"{\"a\": 1}", "{\"a\":  1}"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(add_spaces_to_json_encoding(in), out) << in;
}

}  // namespace
}  // namespace orvane_tavrin::templating
