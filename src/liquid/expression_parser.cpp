/*
 * Builds the expression trees, filter chains and conditions of one piece of markup from its
 * tokens. The constructor tokenizes the whole markup at once, and `pos_` is a cursor into those
 * tokens that every peek, consume and parse method shares. `expression()` is a recursive descent
 * over identifiers, bracketed names, strings, numbers and `(a..b)` ranges. `lookups()` attaches
 * the `.name` and `[key]` steps that follow. `filtered()` and `condition()` wrap `expression()`
 * and insist that no token is left over. Every error is thrown as a syntax `LiquidError` carrying
 * the markup's line.
 */
#include "liquid/expression_parser.h"

#include <charconv>
#include <cstdlib>

#include "liquid/error.h"
#include "liquid/filters.h"
#include "liquid/numbers.h"
#include "memory/false_restrict_warning.h"
#include "memory/stack_room.h"

namespace orvane_tavrin::liquid {
namespace {

using K = MarkupToken::Kind;

// Brackets and ranges nest; this bounds the recursion a hostile template can ask for.
constexpr int kMaxExpressionDepth = 100;

// Reserved words become fixed values; `nil` and `null` both give nil. Returns false and leaves
// `out` untouched for any other word.
bool literal_word(std::string_view word, Value& out) {
  if (word == "nil" || word == "null") {
    out = Value();
  } else if (word == "true" || word == "false") {
    out = Value::boolean(word == "true");
  } else if (word == "blank") {
    out = Value::blank();
  } else if (word == "empty") {
    out = Value::empty();
  } else {
    return false;
  }
  return true;
}

// Wraps an already known value as a Literal expression node.
Expression literal(Value v) {
  Expression e;
  e.kind = Expression::Kind::Literal;
  e.literal = std::move(v);
  return e;
}

// Range bounds given as literals are fixed while parsing, with the lenient integer conversion.
std::int64_t literal_bound(const Value& v, const MarkupParser& parser) {
  // The lenient conversion reports failure as `RenderFailure`. Here it is turned into a syntax
  // error so that a bad literal bound fails at parse time with the markup's line. `fail` does not
  // return, so control never runs off the end.
  try {
    return to_integer_lenient(v);
  } catch (const RenderFailure& e) {
    parser.fail("invalid range bound: " + e.message());
  }
}

struct DepthGuard {
  // One guard lives in each `expression()` call, so `depth_` counts the current nesting. Going
  // past 100 levels, or running low on stack, fails the parse.
  DepthGuard(int& depth, const MarkupParser& parser) : depth_(depth) {
    if (++depth_ > kMaxExpressionDepth || !memory::stack_room()) parser.fail("expression nested too deeply");
  }
  // Unwinding on normal return lets siblings such as the two bounds of `(a..b)` each start from
  // the same depth.
  ~DepthGuard() { --depth_; }
  int& depth_;
};

}  // namespace

// The markup is tokenized here, once. The line is kept only for error messages.
MarkupParser::MarkupParser(std::string_view markup, int line)
    : tokens_(tokenize_markup(markup, line)), line_(line) {}

bool MarkupParser::at(K kind, std::size_t ahead) const { return peek(ahead).kind == kind; }

bool MarkupParser::at_word(std::string_view word) const { return at(K::Identifier) && peek().text == word; }

// A position past the end yields the last token, so lookahead such as `at(kind, 1)` near the end
// never indexes out of range. This relies on `tokens_` holding at least one token.
const MarkupToken& MarkupParser::peek(std::size_t ahead) const {
  const std::size_t i = pos_ + ahead;
  return i < tokens_.size() ? tokens_[i] : tokens_.back();
}

TAVRIN_FALSE_RESTRICT_WARNING_OFF
MarkupToken MarkupParser::consume(K expected) {
  // `t` stays valid across `++pos_` because the vector itself is not changed; the token is copied
  // out on return.
  const MarkupToken& t = peek();
  if (t.kind != expected) {
    fail(std::string("expected ") + describe(expected) + " but found " +
         (t.kind == K::End ? std::string(describe(K::End)) : "'" + std::string(t.text) + "'"));
  }
  ++pos_;
  return t;
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

bool MarkupParser::consume_if(K kind) {
  if (!at(kind)) return false;
  ++pos_;
  return true;
}

bool MarkupParser::consume_word(std::string_view word) {
  if (!at_word(word)) return false;
  ++pos_;
  return true;
}

// Any token left after a complete construct is reported by name.
void MarkupParser::expect_end() { consume(K::End); }

void MarkupParser::fail(const std::string& message) const {
  throw LiquidError(ErrorKind::Syntax, line_, message);
}

TAVRIN_FALSE_RESTRICT_WARNING_OFF
Expression MarkupParser::expression(std::string* written) {
  DepthGuard guard(depth_, *this);
  const MarkupToken t = peek();
  switch (t.kind) {
    case K::Identifier: {
      ++pos_;
      if (written != nullptr) *written += t.text;
      Expression e;
      e.kind = Expression::Kind::Variable;
      e.name = std::string(t.text);
      lookups(e, written);
      Value value;
      // Keyword folding happens only without lookups. `nil` becomes a literal, but `blank.size`
      // remains a variable named `blank` with one lookup step.
      if (e.lookups.empty() && literal_word(e.name, value)) return literal(std::move(value));
      return e;
    }
    case K::OpenSquare: {
      ++pos_;
      if (written != nullptr) *written += "[";
      Expression inner = expression(written);
      consume(K::CloseSquare);
      if (written != nullptr) *written += "]";
      Expression e;
      e.kind = Expression::Kind::Variable;
      // `['title']` collapses to a plain variable name. Any other inner expression, such as
      // `[key]`, is kept and evaluated later to get the name.
      if (inner.kind == Expression::Kind::Literal && inner.literal.kind() == Value::Kind::String) {
        e.name = inner.literal.as_string();
      } else {
        e.dynamic_name = std::make_unique<Expression>(std::move(inner));
      }
      lookups(e, written);
      return e;
    }
    case K::String:
      ++pos_;
      // Strings are always written back in single quotes, whatever quoting the template used.
      if (written != nullptr) *written += "'" + std::string(t.text) + "'";
      return literal(Value::string(std::string(t.text)));
    case K::Number: {
      ++pos_;
      if (written != nullptr) *written += t.text;
      // Any dot in the number text makes it a float parsed by `strtod`. Otherwise `from_chars`
      // must fit it in int64, so `9223372036854775808` is a syntax error.
      if (t.text.find('.') != std::string_view::npos) {
        return literal(Value::floating(std::strtod(std::string(t.text).c_str(), nullptr)));
      }
      std::int64_t i = 0;
      const auto res = std::from_chars(t.text.data(), t.text.data() + t.text.size(), i);
      if (res.ec != std::errc())
        fail("integer " + std::string(t.text) + " is out of the signed 64-bit range");
      return literal(Value::integer(i));
    }
    case K::OpenRound: {
      ++pos_;
      if (written != nullptr) *written += "(";
      Expression first = expression(written);
      consume(K::DotDot);
      if (written != nullptr) *written += "..";
      Expression last = expression(written);
      consume(K::CloseRound);
      if (written != nullptr) *written += ")";
      // `(1..3)` is folded into a range value now. `(1..n)` stays a Range node, and its bounds are
      // evaluated each render.
      if (first.kind == Expression::Kind::Literal && last.kind == Expression::Kind::Literal) {
        return literal(Value::range(literal_bound(first.literal, *this), literal_bound(last.literal, *this)));
      }
      Expression e;
      e.kind = Expression::Kind::Range;
      e.first = std::make_unique<Expression>(std::move(first));
      e.last = std::make_unique<Expression>(std::move(last));
      return e;
    }
    // `fail` is noreturn, so no value is returned after the switch.
    default:
      fail(t.kind == K::End ? "expected an expression"
                            : "'" + std::string(t.text) + "' is not a valid expression");
  }
}

// Steps are appended in source order. `a.b[0]['c'][d]` gives Key `b`, Index 0, Key `c`, then
// Dynamic `d`.
void MarkupParser::lookups(Expression& e, std::string* written) {
  while (true) {
    if (consume_if(K::OpenSquare)) {
      if (written != nullptr) *written += "[";
      Expression key = expression(written);
      consume(K::CloseSquare);
      if (written != nullptr) *written += "]";
      Lookup step;
      if (key.kind == Expression::Kind::Literal && key.literal.kind() == Value::Kind::String) {
        step.kind = Lookup::Kind::Key;
        step.key = key.literal.as_string();
      } else if (key.kind == Expression::Kind::Literal && key.literal.kind() == Value::Kind::Int) {
        step.kind = Lookup::Kind::Index;
        step.index = key.literal.as_int();
      } else {
        step.kind = Lookup::Kind::Dynamic;
        step.expression = std::make_unique<Expression>(std::move(key));
      }
      e.lookups.push_back(std::move(step));
    } else if (consume_if(K::Dot)) {
      const MarkupToken name = consume(K::Identifier);
      if (written != nullptr) *written += "." + std::string(name.text);
      Lookup step;
      step.kind = Lookup::Kind::Key;
      step.key = std::string(name.text);
      // Only the dot form marks `size`, `first` and `last` as commands; `a['size']` stays a plain
      // key step.
      step.command = step.key == "size" || step.key == "first" || step.key == "last";
      e.lookups.push_back(std::move(step));
    } else {
      return;
    }
  }
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

FilteredExpression MarkupParser::filtered() {
  FilteredExpression out;
  // Empty markup returns a result with no base expression and no filters.
  if (at(K::End)) return out;
  out.base = expression();
  while (consume_if(K::Pipe)) {
    const MarkupToken name = consume(K::Identifier);
    FilterCall call;
    call.spec = find_filter(name.text);
    // An unknown filter name fails here at parse time. Argument counts are not checked in this
    // method.
    if (call.spec == nullptr) fail("unknown filter '" + std::string(name.text) + "'");
    if (consume_if(K::Colon)) {
      do {
        // Two-token lookahead separates `name: value` keyword arguments from positional ones. With
        // it, `allow_false: true` is not read as the variable `allow_false`.
        if (at(K::Identifier) && at(K::Colon, 1)) {
          std::string keyword(consume(K::Identifier).text);
          consume(K::Colon);
          call.keyword_args.emplace_back(std::move(keyword), expression());
        } else {
          call.args.push_back(expression());
        }
      } while (consume_if(K::Comma));
    }
    out.filters.push_back(std::move(call));
  }
  expect_end();
  return out;
}

Comparison MarkupParser::comparison() {
  Comparison c;
  c.left = expression();
  // Without an operator the comparison holds only `left`.
  if (at(K::Comparison)) {
    const std::string_view op = consume(K::Comparison).text;
    if (op == "==") {
      c.op = CompareOp::Equal;
    } else if (op == "!=" || op == "<>") {
      c.op = CompareOp::NotEqual;
    } else if (op == "<") {
      c.op = CompareOp::Less;
    } else if (op == "<=") {
      c.op = CompareOp::LessEqual;
    } else if (op == ">") {
      c.op = CompareOp::Greater;
    } else if (op == ">=") {
      c.op = CompareOp::GreaterEqual;
    } else {
      // Any other operator text the lexer marks as a comparison becomes Contains.
      c.op = CompareOp::Contains;
    }
    c.right = expression();
  }
  return c;
}

Condition MarkupParser::condition() {
  Condition out;
  out.terms.push_back(comparison());
  // Terms and joins are recorded left to right, with one more term than joins. No precedence
  // between `and` and `or` is applied here.
  while (at_word("and") || at_word("or")) {
    // The join is read from the current token before `++pos_` moves past it.
    out.joins.push_back(peek().text == "and" ? Condition::Join::And : Condition::Join::Or);
    ++pos_;
    out.terms.push_back(comparison());
  }
  expect_end();
  return out;
}

}  // namespace orvane_tavrin::liquid
