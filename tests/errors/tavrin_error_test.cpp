/*
 * Checks that each TavrinError factory builds an error whose display() and what() give a fixed
 * prefix for its kind followed by the text passed in, and that detail() and kind() return that
 * text and kind.
 */
#include "errors/tavrin_error.h"

#include <gtest/gtest.h>

namespace orvane_tavrin::errors {
namespace {

TEST(TavrinError, DisplayTextIsPrefixFollowedByWhatTheVariantCarries) {
  const std::pair<TavrinError, const char*> cases[] = {
      {TavrinError::unknown(), "unknown tavrin error"},
      {TavrinError::json("expected value at line 1 column 1"),
       "JSON serialization error: expected value at line 1 column 1"},
      {TavrinError::liquid_template("Liquid syntax error (line 2): x"), "Template parsing error: Liquid syntax error (line 2): x"},
      {TavrinError::jinja_template("chat_template.jinja:3: y"), "Template parsing error: chat_template.jinja:3: y"},
      {TavrinError::template_validation("invalid content type"), "Template validation error: invalid content type"},
      {TavrinError::template_validation(""), "Template validation error: "},
  };
  // display() and what() are both compared with one expected text, so the two must agree; the
  // empty-detail case shows the prefix and its trailing space standing alone.
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.display(), text);
    EXPECT_STREQ(error.what(), text);
  }
  EXPECT_EQ(TavrinError::jinja_template("d").detail(), "d");
  EXPECT_EQ(TavrinError::jinja_template("d").kind(), TavrinError::Kind::JinjaTemplate);
}

}  // namespace
}  // namespace orvane_tavrin::errors
