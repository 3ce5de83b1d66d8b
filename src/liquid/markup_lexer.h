// Splits the markup of an output or tag (`product.tags | join: ', '`) into expression tokens.
#pragma once

#include <string_view>
#include <vector>

namespace orvane_tavrin::liquid {

struct MarkupToken {
  enum class Kind {
    Identifier,
    String,      // text holds the content without the quotes
    Number,      // text holds the digits, sign and point
    Comparison,  // ==, !=, <>, <, <=, >, >=, contains
    DotDot,
    Dot,
    Pipe,
    Colon,
    Comma,
    OpenSquare,
    CloseSquare,
    OpenRound,
    CloseRound,
    Question,
    Dash,
    End,
  };
  Kind kind = Kind::End;
  std::string_view text;
};

// Raises a syntax error on `line` for a character that starts no token.
std::vector<MarkupToken> tokenize_markup(std::string_view markup, int line);

const char* describe(MarkupToken::Kind kind);

}  // namespace orvane_tavrin::liquid
