/*
 * Drives the second parsing stage. parse_body pulls tokens from a TokenSource and appends text,
 * output and tag nodes to a Body until a terminator tag or the end. parse_tag hands each tag to
 * its parser from find_tag, and that parser may call parse_body again for a block's contents. The
 * Nesting guard counts this recursion in depth_ and stops it at kMaxNesting, or when
 * memory::stack_room reports too little room. unknown_tag turns an unrecognised or misplaced tag
 * into a syntax error whose message depends on the enclosing block.
 */
#include "liquid/parser.h"

#include <algorithm>
#include <string>

#include "liquid/error.h"
#include "liquid/expression_parser.h"
#include "liquid/text.h"
#include "memory/stack_room.h"

namespace orvane_tavrin::liquid {
namespace {

// Blocks, and liquid tags inside liquid tags, nest at most this deep.
constexpr int kMaxNesting = 100;

bool is_sub_tag(std::string_view name) { return name == "else" || name == "elsif" || name == "when"; }

[[noreturn]] void unknown_tag(const Token& tag, std::string_view block) {
  const std::string name(tag.name);
  // These two names get a message of their own instead of "unknown tag".
  if (name == "include" || name == "render") {
    throw LiquidError(
        ErrorKind::Syntax, tag.line,
        "'" + name + "' is not supported: this engine reads no files and has no partial templates");
  }
  // A misplaced tag is else, elsif, when or any name starting with "end", such as an endfor inside
  // an if.
  const bool misplaced = is_sub_tag(name) || name.rfind("end", 0) == 0;
  if (block.empty()) {
    throw LiquidError(ErrorKind::Syntax, tag.line,
                      misplaced ? "unexpected outer '" + name + "' tag" : "unknown tag '" + name + "'");
  }
  if (name == "else" || name == "elsif" || name == "when") {
    throw LiquidError(ErrorKind::Syntax, tag.line,
                      std::string(block) + " tag does not expect '" + name + "' tag");
  }
  if (misplaced) {
    throw LiquidError(ErrorKind::Syntax, tag.line,
                      "'" + name + "' is not a valid delimiter for " + std::string(block) + " tags. use end" +
                          std::string(block));
  }
  throw LiquidError(ErrorKind::Syntax, tag.line, "unknown tag '" + name + "'");
}

}  // namespace

Parser::Nesting::Nesting(Parser& parser, int line) : parser_(parser) {
  // depth_ is restored before throwing because a guard whose constructor throws never runs its
  // destructor.
  if (++parser_.depth_ > kMaxNesting || !memory::stack_room()) {
    --parser_.depth_;
    throw LiquidError(ErrorKind::Syntax, line, "nesting too deep");
  }
}

Token Parser::parse_body(TokenSource& source, Body& body, std::initializer_list<std::string_view> terminators,
                         std::string_view block, int block_line) {
  while (true) {
    Token token = source.next();
    switch (token.kind) {
      case Token::Kind::End:
        if (!block.empty()) {
          throw LiquidError(ErrorKind::Syntax, block_line,
                            "'" + std::string(block) + "' tag was never closed");
        }
        return token;
      case Token::Kind::Text:
        // Text made only of whitespace leaves the body blank, while other text and every output
        // clear it.
        if (!text::is_whitespace(token.markup)) body.blank = false;
        body.nodes.push_back(std::make_unique<TextNode>(token.line, std::string(token.markup)));
        break;
      case Token::Kind::Output: {
        MarkupParser markup(token.markup, token.markup_line);
        body.nodes.push_back(std::make_unique<OutputNode>(token.line, markup.filtered()));
        body.blank = false;
        break;
      }
      case Token::Kind::Tag:
        // A terminator is returned unparsed so the calling block tag can read it, for example to
        // handle an else.
        if (std::find(terminators.begin(), terminators.end(), token.name) != terminators.end()) return token;
        parse_tag(source, token, body, block);
        break;
    }
  }
}

void Parser::parse_tag(TokenSource& source, const Token& tag, Body& body, std::string_view block) {
  if (tag.name == "liquid") {
    // The lines of a liquid tag join the enclosing body.
    Nesting nesting(*this, tag.line);
    LiquidLines lines(tag.markup, tag.markup_line);
    parse_body(lines, body, {});
    return;
  }
  const TagParser parse = find_tag(tag.name);
  if (parse == nullptr) unknown_tag(tag, block);
  ParsedTag parsed = parse(*this, source, tag);
  // A blank tag leaves the body's blank state alone, and a tag with no node adds nothing.
  if (!parsed.blank) body.blank = false;
  if (parsed.node) body.nodes.push_back(std::move(parsed.node));
}

Body parse_template(std::string_view source) {
  TemplateLexer lexer(source);
  Parser parser(lexer);
  Body body;
  // The top level has no terminators and no enclosing block, so it runs until the End token.
  parser.parse_body(lexer, body, {});
  return body;
}

}  // namespace orvane_tavrin::liquid
