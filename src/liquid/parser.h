// Second stage: builds the tree of nodes from the lexer's tokens. Each tag has a parser in the
// table of tags.cpp; block tags parse their bodies through parse_body.
#pragma once

#include <initializer_list>
#include <string_view>

#include "liquid/ast.h"
#include "liquid/lexer.h"

namespace orvane_tavrin::liquid {

// Parses a whole template; raises LiquidError on a syntax error.
Body parse_template(std::string_view source);

class Parser {
 public:
  explicit Parser(TemplateLexer& lexer) : lexer_(lexer) {}

  // Appends nodes to `body` until a tag named in `terminators` (which is returned) or the end of
  // `source` (returned as an End token). `block` names the enclosing block for error messages;
  // reaching the end inside a block is an error.
  Token parse_body(TokenSource& source, Body& body, std::initializer_list<std::string_view> terminators,
                   std::string_view block = {}, int block_line = 0);

  // The lexer of the template, for raw bodies.
  TemplateLexer& lexer() { return lexer_; }

  // Counts one level of block nesting for the lifetime of the guard.
  class Nesting {
   public:
    Nesting(Parser& parser, int line);
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& parser_;
  };

 private:
  void parse_tag(TokenSource& source, const Token& tag, Body& body, std::string_view block);

  TemplateLexer& lexer_;
  int depth_ = 0;
};

// A parsed tag: the node it adds (none for comments) and whether it prints nothing.
struct ParsedTag {
  NodePtr node;
  bool blank = false;
};

using TagParser = ParsedTag (*)(Parser& parser, TokenSource& source, const Token& tag);

// The parser of a standard tag, or nullptr.
TagParser find_tag(std::string_view name);

}  // namespace orvane_tavrin::liquid
