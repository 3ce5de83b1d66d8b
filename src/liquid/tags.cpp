// The standard tags: one parser per tag, and the table that names them.
#include <algorithm>
#include <array>
#include <string>

#include "liquid/error.h"
#include "liquid/expression_parser.h"
#include "liquid/parser.h"
#include "liquid/text.h"

namespace orvane_tavrin::liquid {
namespace {

using K = MarkupToken::Kind;

// Every syntax error of a tag reports the line of the tag itself, not of a token inside its
// markup.
[[noreturn]] void syntax_error(const Token& tag, const std::string& message) {
  throw LiquidError(ErrorKind::Syntax, tag.line, message);
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A variable name as assign and capture accept it: word characters and hyphens, not starting
// with a hyphen, optionally ending in '?'.
bool is_variable_name(std::string_view s) {
  // A lone '?' or a name like "-x" is refused; "ok?" passes but "a?b" does not, since '?' is
  // accepted only as the last character.
  if (s.empty() || s.front() == '-') return false;
  if (s.back() == '?') s.remove_suffix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), is_name_char);
}

// Removes whitespace text from the bodies of a block that prints nothing, so that a block used
// only for its assignments leaves no blank lines behind.
void drop_text(Body& body) {
  // Every Text node goes, not only whitespace ones; callers do this only once every body of the
  // block is blank.
  std::erase_if(body.nodes, [](const NodePtr& n) { return n->kind == NodeKind::Text; });
}

// The block is blank only when all its bodies are, and then text is dropped from each of them
// through the pointers.
ParsedTag blank_block(NodePtr node, std::initializer_list<Body*> bodies) {
  const bool blank = std::all_of(bodies.begin(), bodies.end(), [](const Body* b) { return b->blank; });
  if (blank) {
    for (Body* b : bodies) drop_text(*b);
  }
  return ParsedTag{std::move(node), blank};
}

ParsedTag parse_assign(Parser&, TokenSource&, const Token& tag) {
  // The target ends at the first '=', so everything after it, any further '=' included, is the
  // source expression. With no '=' the target is empty and the name check raises before the source
  // is read.
  const std::size_t eq = tag.markup.find('=');
  const std::string_view target =
      eq == std::string_view::npos ? std::string_view() : text::strip(tag.markup.substr(0, eq));
  if (!is_variable_name(target))
    syntax_error(tag, "syntax error in 'assign': valid syntax is assign [var] = [source]");
  MarkupParser value(tag.markup.substr(eq + 1), tag.markup_line);
  FilteredExpression rhs = value.filtered();
  if (!rhs.base) syntax_error(tag, "syntax error in 'assign': valid syntax is assign [var] = [source]");
  // An assignment prints nothing, so it is always blank.
  return ParsedTag{std::make_unique<AssignNode>(tag.line, std::string(target), std::move(rhs)), true};
}

ParsedTag parse_capture(Parser& parser, TokenSource& source, const Token& tag) {
  std::string_view name = text::strip(tag.markup);
  // A name in matching quotes, as in capture "title", is unquoted before the name check.
  if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front()) {
    name = name.substr(1, name.size() - 2);
  }
  if (!is_variable_name(name)) syntax_error(tag, "syntax error in 'capture': valid syntax is capture [var]");
  Parser::Nesting nesting(parser, tag.line);
  auto node = std::make_unique<CaptureNode>(tag.line, std::string(name));
  parser.parse_body(source, node->body, {"endcapture"}, "capture", tag.line);
  return ParsedTag{std::move(node), true};
}

// if and unless: branches until endif/endunless. Branches after an else are kept, as the reference
// engine keeps them; they never render.
ParsedTag parse_conditional(Parser& parser, TokenSource& source, const Token& tag, bool unless) {
  Parser::Nesting nesting(parser, tag.line);
  const std::string_view end = unless ? "endunless" : "endif";
  const std::string_view block = unless ? "unless" : "if";
  auto node = std::make_unique<IfNode>(tag.line);
  IfNode::Branch first;
  // Only the first branch carries the tag's negation; elsif branches test their own condition as
  // written, and an else branch has no condition.
  first.condition = MarkupParser(tag.markup, tag.markup_line).condition();
  first.negate = unless;
  node->branches.push_back(std::move(first));
  while (true) {
    const Token next =
        parser.parse_body(source, node->branches.back().body, {"elsif", "else", end}, block, tag.line);
    // parse_body returns the tag that ended the body, so each pass opens the branch that tag
    // names.
    if (next.name == end) break;
    IfNode::Branch branch;
    if (next.name == "elsif") branch.condition = MarkupParser(next.markup, next.markup_line).condition();
    node->branches.push_back(std::move(branch));
  }
  bool blank = true;
  for (auto& b : node->branches) blank = blank && b.body.blank;
  if (blank) {
    for (auto& b : node->branches) drop_text(b.body);
  }
  return ParsedTag{std::move(node), blank};
}

ParsedTag parse_if(Parser& parser, TokenSource& source, const Token& tag) {
  return parse_conditional(parser, source, tag, false);
}

ParsedTag parse_unless(Parser& parser, TokenSource& source, const Token& tag) {
  return parse_conditional(parser, source, tag, true);
}

ParsedTag parse_case(Parser& parser, TokenSource& source, const Token& tag) {
  Parser::Nesting nesting(parser, tag.line);
  MarkupParser subject(tag.markup, tag.markup_line);
  auto node = std::make_unique<CaseNode>(tag.line, subject.expression());
  subject.expect_end();
  // Its blankness still counts: text before the first when keeps the whole case from being blank.
  Body ignored;  // anything before the first when never renders
  Token next = parser.parse_body(source, ignored, {"when", "else", "endcase"}, "case", tag.line);
  bool blank = ignored.blank;
  while (next.name != "endcase") {
    CaseNode::Block block;
    if (next.name == "when") {
      // Values separated by commas or `or`; anything after the last value is ignored.
      MarkupParser values(next.markup, next.markup_line);
      block.values.push_back(values.expression());
      // when 1, 2 or 3 gives three values; commas and `or` may be mixed.
      while (values.consume_if(K::Comma) || values.consume_word("or"))
        block.values.push_back(values.expression());
    } else {
      block.is_else = true;
    }
    next = parser.parse_body(source, block.body, {"when", "else", "endcase"}, "case", tag.line);
    blank = blank && block.body.blank;
    node->blocks.push_back(std::move(block));
  }
  if (blank) {
    for (auto& b : node->blocks) drop_text(b.body);
  }
  return ParsedTag{std::move(node), blank};
}

// `var in collection`, the head of for and tablerow.
LoopSpec parse_loop_head(MarkupParser& m, const Token& tag, std::string* written) {
  LoopSpec spec;
  spec.variable = std::string(m.consume(K::Identifier).text);
  if (!m.consume_word("in")) {
    syntax_error(tag, "syntax error in '" + std::string(tag.name) + "': expected 'in'");
  }
  // `written` receives the collection's text, which parse_for joins to the loop variable to name
  // the loop.
  spec.collection = m.expression(written);
  return spec;
}

// `name: value` attributes up to the end of the markup, commas between them optional (a trailing
// one too). `read_value` reads the value of the attribute it is given.
template <class ReadValue>
void parse_attributes(MarkupParser& m, ReadValue read_value) {
  // A trailing comma is consumed and then found at End. Any other token stops the loop and is left
  // for expect_end.
  while (m.at(K::Comma) || m.at(K::Identifier)) {
    m.consume_if(K::Comma);
    if (m.at(K::End)) break;
    const std::string_view name = m.consume(K::Identifier).text;
    m.consume(K::Colon);
    read_value(name);
  }
  m.expect_end();
}

ParsedTag parse_for(Parser& parser, TokenSource& source, const Token& tag) {
  Parser::Nesting nesting(parser, tag.line);
  MarkupParser m(tag.markup, tag.markup_line);
  std::string written;
  LoopSpec spec = parse_loop_head(m, tag, &written);
  // `reversed` is recognised only right after the collection, before any attribute.
  const bool reversed = m.consume_word("reversed");
  parse_attributes(m, [&](std::string_view name) {
    if (name == "limit") {
      spec.limit = m.expression();
    } else if (name == "offset" && m.at_word("continue") && !m.at(K::Dot, 1) && !m.at(K::OpenSquare, 1)) {
      m.consume(K::Identifier);
      spec.offset_continue = true;
    } else if (name == "offset") {
      spec.offset = m.expression();
    } else {
      syntax_error(tag, "invalid attribute '" + std::string(name) +
                            "' in for loop: valid attributes are limit and offset");
    }
  });
  auto node = std::make_unique<ForNode>(tag.line, std::move(spec));
  // Loops with the same variable and the same written collection share this name, which keys where
  // offset: continue resumes.
  node->name = node->spec.variable + "-" + written;
  node->reversed = reversed;
  const Token next = parser.parse_body(source, node->body, {"else", "endfor"}, "for", tag.line);
  // An else body is parsed only when else ended the loop body; its own body can be ended by endfor
  // alone.
  if (next.name == "else") parser.parse_body(source, node->else_body, {"endfor"}, "for", tag.line);
  // The pointers are taken before the node is moved; moving the unique_ptr leaves the node in
  // place, so they stay valid inside blank_block.
  Body* body = &node->body;
  Body* else_body = &node->else_body;
  return blank_block(std::move(node), {body, else_body});
}

ParsedTag parse_tablerow(Parser& parser, TokenSource& source, const Token& tag) {
  Parser::Nesting nesting(parser, tag.line);
  MarkupParser m(tag.markup, tag.markup_line);
  std::optional<Expression> cols;
  LoopSpec spec = parse_loop_head(m, tag, nullptr);
  // Attributes other than these three are ignored, as the reference engine ignores them.
  parse_attributes(m, [&](std::string_view name) {
    // The value is read before the name is checked, so an unknown attribute still consumes its
    // expression and parsing goes on past it; a repeated attribute keeps its last value.
    Expression value = m.expression();
    if (name == "limit") {
      spec.limit = std::move(value);
    } else if (name == "offset") {
      spec.offset = std::move(value);
    } else if (name == "cols") {
      cols = std::move(value);
    }
  });
  auto node = std::make_unique<TablerowNode>(tag.line, std::move(spec));
  node->cols = std::move(cols);
  parser.parse_body(source, node->body, {"endtablerow"}, "tablerow", tag.line);
  // Unlike for, a blank tablerow keeps its text nodes.
  const bool blank = node->body.blank;
  return ParsedTag{std::move(node), blank};
}

ParsedTag parse_cycle(Parser&, TokenSource&, const Token& tag) {
  MarkupParser m(tag.markup, tag.markup_line);
  auto node = std::make_unique<CycleNode>(tag.line);
  if (m.at(K::End))
    syntax_error(tag, "syntax error in 'cycle': valid syntax is cycle [name :] var [, var2, var3 ...]");
  std::string written;
  Expression first = m.expression(&written);
  // With a group before the colon, `written` restarts, so the anonymous key is built from the
  // values alone, joined by commas.
  if (m.consume_if(K::Colon)) {
    node->group = std::move(first);
    written.clear();
    node->values.push_back(m.expression(&written));
  } else {
    node->values.push_back(std::move(first));
  }
  while (m.consume_if(K::Comma)) {
    written += ",";
    node->values.push_back(m.expression(&written));
  }
  m.expect_end();
  node->anonymous_key = written;
  return ParsedTag{std::move(node), false};
}

ParsedTag parse_counter(const Token& tag, NodeKind kind) {
  // The whole stripped markup is the counter's name; apart from being non-empty it is not checked.
  const std::string_view name = text::strip(tag.markup);
  if (name.empty())
    syntax_error(tag, "syntax error in '" + std::string(tag.name) + "': a variable name is required");
  return ParsedTag{std::make_unique<CounterNode>(kind, tag.line, std::string(name)), false};
}

ParsedTag parse_increment(Parser&, TokenSource&, const Token& tag) {
  return parse_counter(tag, NodeKind::Increment);
}
ParsedTag parse_decrement(Parser&, TokenSource&, const Token& tag) {
  return parse_counter(tag, NodeKind::Decrement);
}

ParsedTag parse_echo(Parser&, TokenSource&, const Token& tag) {
  MarkupParser m(tag.markup, tag.markup_line);
  return ParsedTag{std::make_unique<OutputNode>(tag.line, m.filtered()), false};
}

ParsedTag parse_break(Parser&, TokenSource&, const Token& tag) {
  // break and continue carry nothing but their kind and line.
  return ParsedTag{std::make_unique<Node>(NodeKind::Break, tag.line), false};
}

ParsedTag parse_continue(Parser&, TokenSource&, const Token& tag) {
  return ParsedTag{std::make_unique<Node>(NodeKind::Continue, tag.line), false};
}

ParsedTag parse_ifchanged(Parser& parser, TokenSource& source, const Token& tag) {
  Parser::Nesting nesting(parser, tag.line);
  auto node = std::make_unique<IfchangedNode>(tag.line);
  parser.parse_body(source, node->body, {"endifchanged"}, "ifchanged", tag.line);
  const bool blank = node->body.blank;
  return ParsedTag{std::move(node), blank};
}

// Reads raw tokens up to the one holding `{% endraw %}`, returning the text before it.
std::string read_raw_body(TemplateLexer& lexer, const Token& tag) {
  std::string body;
  while (true) {
    // Tokens are taken raw from the lexer until one ends with an endraw tag; any other tag is
    // copied into the body as written, and reaching the end of the source raises.
    const RawToken raw = lexer.next_raw();
    if (raw.end) syntax_error(tag, "'raw' tag was never closed");
    if (raw.tag_like) {
      if (const auto end = trailing_tag(raw.source); end && end->name == "endraw") {
        body.append(end->before);
        // The closing tag's whitespace control is applied to the text that follows the raw block.
        lexer.strip_next_text(strips_after(raw.source));
        return body;
      }
    }
    body.append(raw.source);
  }
}

ParsedTag parse_raw(Parser& parser, TokenSource& source, const Token& tag) {
  if (!text::is_whitespace(tag.markup)) syntax_error(tag, "syntax error in 'raw': valid syntax is raw");
  // Inside a liquid tag there is no raw source text to read, so a raw block cannot be closed
  // there.
  if (source.is_liquid_tag()) syntax_error(tag, "'raw' tag was never closed");
  std::string body = read_raw_body(parser.lexer(), tag);
  // An empty raw block counts as blank; one holding only whitespace does not.
  const bool blank = body.empty();
  return ParsedTag{std::make_unique<TextNode>(tag.line, std::move(body)), blank};
}

// Comments may nest and may hold raw blocks; the tags inside need not be valid.
ParsedTag parse_comment(Parser& parser, TokenSource& source, const Token& tag) {
  int depth = 1;
  // Inside a liquid tag the comment is skipped token by token, counting nested comment and
  // endcomment tags; a raw tag there is refused.
  if (source.is_liquid_tag()) {
    while (true) {
      const Token next = source.next();
      if (next.kind == Token::Kind::End) syntax_error(tag, "'comment' tag was never closed");
      if (next.name == "raw") syntax_error(next, "'raw' tag was never closed");
      if (next.name == "comment") ++depth;
      // depth is decremented only when the name is endcomment; a finished comment yields no node.
      if (next.name == "endcomment" && --depth == 0) return ParsedTag{nullptr, true};
    }
  }
  TemplateLexer& lexer = parser.lexer();
  while (true) {
    const RawToken raw = lexer.next_raw();
    if (raw.end) syntax_error(tag, "'comment' tag was never closed");
    if (!raw.tag_like) continue;
    const auto name = leading_tag_name(raw.source);
    if (!name) continue;
    if (*name == "raw") {
      // A raw block inside a comment is read to its endraw, so an endcomment within it does not
      // close the comment; the copied tag reports the raw tag's own line if it is never closed.
      Token raw_tag = tag;
      raw_tag.line = raw.line;
      read_raw_body(lexer, raw_tag);
    } else if (*name == "comment") {
      ++depth;
    } else if (*name == "endcomment" && --depth == 0) {
      lexer.strip_next_text(strips_after(raw.source));
      return ParsedTag{nullptr, true};
    }
  }
}

ParsedTag parse_doc(Parser& parser, TokenSource& source, const Token& tag) {
  if (!text::is_whitespace(tag.markup))
    syntax_error(tag, "syntax error in 'doc': the tag takes no arguments");
  if (source.is_liquid_tag()) syntax_error(tag, "'doc' tag was never closed");
  TemplateLexer& lexer = parser.lexer();
  while (true) {
    const RawToken raw = lexer.next_raw();
    if (raw.end) syntax_error(tag, "'doc' tag was never closed");
    if (!raw.tag_like) continue;
    const auto end = trailing_tag(raw.source);
    if (!end) continue;
    // Each raw token is checked for a tag at its end; a doc inside a doc raises rather than
    // nesting.
    if (end->name == "doc") syntax_error(tag, "syntax error in 'doc': nested doc tags are not allowed");
    if (end->name == "enddoc") {
      lexer.strip_next_text(strips_after(raw.source));
      return ParsedTag{nullptr, true};
    }
  }
}

ParsedTag parse_inline_comment(Parser&, TokenSource&, const Token& tag) {
  // Every further line of the comment must start with '#' too.
  std::string_view rest = tag.markup;
  // Lines after the first are left-stripped; blank lines pass, any other must begin with '#'. "#
  // a\n  # b" is accepted, "# a\n b" raises.
  for (std::size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
    rest = text::lstrip(rest.substr(nl + 1));
    if (!rest.empty() && rest.front() != '#') {
      syntax_error(tag, "syntax error in '#': every line of an inline comment must start with '#'");
    }
  }
  return ParsedTag{nullptr, true};
}

struct TagEntry {
  std::string_view name;
  TagParser parse;
};

// Sorted by name for binary search. `liquid` is handled by the parser itself.
constexpr std::array kTags = {
    TagEntry{"#", parse_inline_comment},
    TagEntry{"assign", parse_assign},
    TagEntry{"break", parse_break},
    TagEntry{"capture", parse_capture},
    TagEntry{"case", parse_case},
    TagEntry{"comment", parse_comment},
    TagEntry{"continue", parse_continue},
    TagEntry{"cycle", parse_cycle},
    TagEntry{"decrement", parse_decrement},
    TagEntry{"doc", parse_doc},
    TagEntry{"echo", parse_echo},
    TagEntry{"for", parse_for},
    TagEntry{"if", parse_if},
    TagEntry{"ifchanged", parse_ifchanged},
    TagEntry{"increment", parse_increment},
    TagEntry{"raw", parse_raw},
    TagEntry{"tablerow", parse_tablerow},
    TagEntry{"unless", parse_unless},
};

}  // namespace

// lower_bound needs kTags in byte order, which is why "#" (below every letter) comes first; a name
// not in the table gives nullptr.
TagParser find_tag(std::string_view name) {
  const auto it = std::lower_bound(kTags.begin(), kTags.end(), name,
                                   [](const TagEntry& e, std::string_view n) { return e.name < n; });
  return (it != kTags.end() && it->name == name) ? it->parse : nullptr;
}

}  // namespace orvane_tavrin::liquid
