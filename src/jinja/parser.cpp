/*
 * Turns the lexer's token buffer into a Program, a tree of statements and expressions, then runs
 * scope resolution over the finished tree. A recursive-descent Parser walks the tokens with a
 * cursor that stops on the final End token. subparse gathers statement bodies until an end tag,
 * and expressions are read by precedence climbing, with each node created through the program and
 * stamped with its height by finished(). The three scratch vectors expr_stack_, compare_stack_ and
 * stmt_stack_ are shared by every recursion level: each level records the current size as its
 * base, pushes its items, then moves them out and shrinks the vector back to that base. depth_,
 * loop_depth_ and macros_ carry the nesting context that guards and checks need while parsing.
 */
#include "jinja/parser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "jinja/error.h"
#include "jinja/resolve.h"
#include "jinja/stack_floor.h"

namespace orvane_tavrin::jinja {
namespace {

using T = Token::Type;
using Words = std::initializer_list<std::string_view>;

// Deeper nesting than this is hostile input, refused before it can exhaust the stack: nested
// brackets and statements while parsing, and the height of every expression tree built.
constexpr int kMaxNesting = 200;
// One message for both limits, so running out of recursion depth and building too tall a tree
// report the same error.
constexpr const char* kTooDeep = "template nesting too deep";

class Parser {
 public:
  Parser(const TokenBuffer& tokens, const Builtins& builtins, const std::string& name, Program& program)
      : cur_(tokens.data()), last_(tokens.data() + tokens.size() - 1), builtins_(builtins), name_(name), program_(program) {
    // Interns the four names that get special handling before any template text is read, so they
    // are present even when the template never spells them.
    for (const std::string_view special : {"loop", "varargs", "kwargs", "caller"}) program_.intern(special);
    // Under 1 KiB each: the heap serves such requests from its quick lists, while a larger first
    // request would make it consolidate them.
    expr_stack_.reserve(96);
    stmt_stack_.reserve(96);
  }

  Body parse_template() {
    Body body = subparse({});
    if (cur().type != T::End) fail_at("unexpected tag '" + std::string(cur().text) + "'");
    return body;
  }

 private:
  // ---- token stream ----
  const Token& cur() const { return *cur_; }
  // At the last token, lookahead returns the End token itself, so peek never reads past the
  // buffer.
  const Token& peek() const { return cur_ == last_ ? *last_ : cur_[1]; }
  void next() {
    // The cursor never moves past End, so every loop that keeps reading must treat End as a
    // terminator or it would spin on it forever.
    if (cur_ != last_) ++cur_;
  }
  // Operators and expression keywords carry their symbol from the lexer.
  [[gnu::always_inline]] bool at(Sym sym) const { return cur().sym == sym; }
  [[gnu::always_inline]] static bool same(std::string_view a, std::string_view b) {
    // Lengths are compared first, so memcmp only runs over equal-sized ranges and never reads past
    // the shorter view.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
  }
  [[gnu::always_inline]] bool is_name(std::string_view word) const { return cur().type == T::Name && same(cur().text, word); }
  // "==", "!=", "<", "<=", ">" or ">=".
  bool compare_op_at(CompareOp* op) const {
    switch (cur().sym) {
      case Sym::Eq: *op = CompareOp::Eq; return true;
      case Sym::Ne: *op = CompareOp::Ne; return true;
      case Sym::Lt: *op = CompareOp::Lt; return true;
      case Sym::Le: *op = CompareOp::Le; return true;
      case Sym::Gt: *op = CompareOp::Gt; return true;
      case Sym::Ge: *op = CompareOp::Ge; return true;
      default: return false;
    }
  }
  bool skip(Sym sym) {
    if (!at(sym)) return false;
    next();
    return true;
  }
  bool skip_name(std::string_view word) {
    if (!is_name(word)) return false;
    next();
    return true;
  }
  // Builds the list of expected tags for error messages; {"elif", "else", "endif"} gives "'elif'
  // or 'else' or 'endif'".
  static std::string quoted_list(Words words) {
    std::string list;
    for (const std::string_view w : words) {
      list += list.empty() ? "'" : " or '";
      list += w;
      list += '\'';
    }
    return list;
  }

  static std::string describe(const Token& t) {
    switch (t.type) {
      case T::End: return "end of template";
      case T::BlockEnd: return "end of statement block";
      case T::VariableEnd: return "end of print statement";
      case T::Data: return "template data";
      default: return "'" + std::string(t.text) + "'";
    }
  }

  // The line is that of the current token, so an error points at where parsing stopped, not where
  // the construct began.
  [[noreturn]] void fail_at(const std::string& message) const {
    throw TemplateError(TemplateError::Kind::Syntax, message, name_, cur().line);
  }
  void expect_op(Sym sym, const char* text) {
    if (!skip(sym)) fail_at(std::string("expected '") + text + "', got " + describe(cur()));
  }
  std::string_view expect_name() {
    if (cur().type != T::Name) fail_at("expected name, got " + describe(cur()));
    const std::string_view n = cur().text;
    next();
    return n;
  }
  // Returns the program's interned copy of the name, so targets, parameters and assignments hold a
  // pointer rather than their own string.
  const std::string* expect_id() { return program_.intern(expect_name()); }
  void expect_block_end() {
    if (cur().type != T::BlockEnd) fail_at("expected end of statement block, got " + describe(cur()));
    next();
  }

  // Bounds the parser's own recursion, by levels and by the stack the thread has left.
  struct DepthGuard {
    explicit DepthGuard(Parser& p) : p_(p) {
      // The level is counted before the check. A throw here leaves depth_ raised, which does no
      // harm because the exception ends the whole parse and the Parser with it.
      if (++p_.depth_ > kMaxNesting || p_.stack_floor_.reached()) p_.fail_at(kTooDeep);
    }
    ~DepthGuard() { --p_.depth_; }
    Parser& p_;
  };

  // A node with all its children in place: its height, refused past the bound, which every later
  // pass over the tree relies on.
  ExprPtr finished(ExprPtr e) {
    // Height is one more than the tallest child; null children, such as a missing slice bound or
    // an absent else, count as zero. A Binary over two leaves of height 1 gets height 2.
    std::uint16_t below = 0;
    auto under = [&below](const ExprPtr& child) {
      if (child && child->height > below) below = child->height;
    };
    for (const auto& child : e->children) under(child);
    for (const auto& keyword : e->keywords) under(keyword.second);
    under(e->star_args);
    under(e->star_kwargs);
    // Refusing at 200 keeps every height at most 200, well inside uint16_t.
    if (below >= kMaxNesting) fail_at(kTooDeep);
    e->height = static_cast<std::uint16_t>(below + 1);
    return e;
  }

  // ---- statements ----
  // Parses until a block tag whose name is one of `end_tags` (left unconsumed) or the end of input.
  Body subparse(Words end_tags) {
    // Statements of the enclosing bodies sit below base on the shared stack; only those pushed
    // after it belong to this body.
    const size_t base = stmt_stack_.size();
    while (true) {
      const Token& t = cur();
      if (t.type == T::End) {
        // Input ending while end tags are still awaited is an error, such as an if with no endif.
        if (end_tags.size() != 0) fail_at("unexpected end of template, expected " + quoted_list(end_tags));
        return take(stmt_stack_, base);
      }
      if (t.type == T::Data) {
        auto s = program_.add(Stmt::Kind::Output, t.line);
        s->text.append(t.text.data(), t.text.size());
        stmt_stack_.push_back(std::move(s));
        next();
      } else if (t.type == T::VariableBegin) {
        next();
        auto s = program_.add(Stmt::Kind::Print, t.line);
        // Conditional expressions are allowed here, and a bare comma list such as `{{ a, b }}`
        // prints a tuple.
        s->expr = parse_tuple(true, {});
        if (cur().type != T::VariableEnd) fail_at("expected end of print statement, got " + describe(cur()));
        next();
        stmt_stack_.push_back(std::move(s));
      } else if (t.type == T::BlockBegin) {
        next();
        if (cur().type != T::Name) fail_at("expected a statement name, got " + describe(cur()));
        for (const std::string_view e : end_tags) {
          // The end tag's name is left as the current token, so the caller can see which tag ended
          // the body and consume it with close_with.
          if (same(cur().text, e)) return take(stmt_stack_, base);
        }
        // The outer end tags are passed along only for the unknown-tag error message.
        StmtPtr statement = parse_statement(end_tags);
        stmt_stack_.push_back(std::move(statement));
      } else {
        fail_at("unexpected " + describe(t));
      }
    }
  }

  // After the end tag name: consumes it and the closing `%}`.
  void close_with(std::string_view end_tag) {
    if (!skip_name(end_tag)) fail_at("expected '" + std::string(end_tag) + "'");
    expect_block_end();
  }

  StmtPtr parse_statement(Words outer_end_tags) {
    // One guard per statement bounds how deeply blocks can nest, on top of the guards inside
    // expressions.
    DepthGuard guard(*this);
    const std::string_view word = cur().text;
    const int line = cur().line;
    if (same(word, "if")) return parse_if();
    if (same(word, "for")) return parse_for();
    if (same(word, "set")) return parse_set();
    if (same(word, "macro")) return parse_macro();
    if (same(word, "call")) return parse_call_block();
    if (same(word, "filter")) return parse_filter_block();
    if (same(word, "with")) return parse_with();
    if (same(word, "block")) return parse_block();
    if (same(word, "break") || same(word, "continue")) {
      // break and continue are checked at parse time against the number of enclosing loop bodies.
      if (loop_depth_ == 0) fail_at("'" + std::string(word) + "' outside of a loop");
      next();
      expect_block_end();
      return program_.add(same(word, "break") ? Stmt::Kind::Break : Stmt::Kind::Continue, line);
    }
    if (same(word, "include") || same(word, "import") || same(word, "from") || same(word, "extends")) {
      fail_at("'" + std::string(word) + "' is not supported: templates cannot load other templates");
    }
    std::string message = "unknown tag '" + std::string(word) + "'";
    // With end tags pending, the message names them, as in "unknown tag 'foo', expected 'endif'".
    if (outer_end_tags.size() != 0) message += ", expected " + quoted_list(outer_end_tags);
    fail_at(message);
  }

  StmtPtr parse_if() {
    auto s = program_.add(Stmt::Kind::If, cur().line);
    next();  // if
    while (true) {
      // Read without conditional expressions, so an `if` inside the condition is not taken as `a
      // if b else c`.
      ExprPtr cond = parse_tuple(false, {});
      expect_block_end();
      Body body = subparse({"elif", "else", "endif"});
      s->branches.emplace_back(std::move(cond), std::move(body));
      // Each elif loops back for another condition and body; the loop ends on the first branch
      // that is not followed by elif.
      if (skip_name("elif")) continue;
      // else arrives as a symbol, while elif and endif are matched as names.
      if (skip(Sym::Else)) {
        expect_block_end();
        s->else_body = subparse({"endif"});
      }
      close_with("endif");
      return s;
    }
  }

  // Accepts `a`, `a, b`, `(a, b)`, `()` and, when attributes are allowed, a single unparenthesized
  // `ns.attr`, which ends the target at once.
  Target parse_target(bool allow_attribute) {
    Target target;
    const bool parens = skip(Sym::LParen);
    do {
      // Inside parentheses a `)` may end the list at once, which allows `()` and a trailing comma.
      if (parens && at(Sym::RParen)) break;
      target.names.push_back(expect_id());
      if (allow_attribute && !parens && target.names.size() == 1 && at(Sym::Dot)) {
        next();
        target.attribute = expect_name();
        return target;
      }
    } while (skip(Sym::Comma) && (target.is_tuple = true));
    if (parens) {
      // A parenthesized target is a tuple even with one name, so `(a)` unpacks.
      target.is_tuple = true;
      expect_op(Sym::RParen, ")");
    }
    return target;
  }

  StmtPtr parse_for() {
    auto s = program_.add(Stmt::Kind::For, cur().line);
    next();
    s->target = parse_target(false);
    for (const std::string* id : s->target.names) {
      if (*id == "loop") {
        // Reported at the for tag's own line rather than at the current token.
        throw TemplateError(TemplateError::Kind::Syntax, "Can't assign to special loop variable in for-loop target", name_, s->line);
      }
    }
    if (!skip(Sym::In)) fail_at("expected 'in', got " + describe(cur()));
    // The word recursive ends the iterable, and conditional expressions are off so that a
    // following `if` is read as the loop filter.
    s->expr = parse_tuple(false, {"recursive"});
    if (skip(Sym::If)) s->condition = parse_expression(true);
    if (skip_name("recursive")) s->recursive = true;
    expect_block_end();
    // Only the loop body counts as inside the loop; the else body is parsed after the count drops,
    // so break there needs an outer loop.
    ++loop_depth_;
    s->body = subparse({"endfor", "else"});
    --loop_depth_;
    if (skip(Sym::Else)) {
      expect_block_end();
      s->else_body = subparse({"endfor"});
    }
    close_with("endfor");
    return s;
  }

  StmtPtr parse_set() {
    const int line = cur().line;
    next();
    Target target = parse_target(true);
    // `set x = expr` assigns one value; without `=` it is a block set whose body text is captured
    // up to endset.
    if (skip(Sym::Assign)) {
      auto s = program_.add(Stmt::Kind::Set, line);
      s->target = std::move(target);
      s->expr = parse_tuple(true, {});
      expect_block_end();
      return s;
    }
    auto s = program_.add(Stmt::Kind::SetBlock, line);
    s->target = std::move(target);
    // A block set may filter its body, as in `set x | upper`; the null subject stands for that
    // body.
    if (at(Sym::Pipe)) s->expr = parse_filter(nullptr, false);
    expect_block_end();
    s->body = subparse({"endset"});
    close_with("endset");
    return s;
  }

  void parse_params(MacroNode& macro) {
    expect_op(Sym::LParen, "(");
    while (!at(Sym::RParen)) {
      // Between parameters a comma is required, and after one a `)` may follow, so `(a, b=1,)` is
      // accepted.
      if (!macro.params.empty()) expect_op(Sym::Comma, ",");
      if (at(Sym::RParen)) break;
      const std::string* param = expect_id();
      ExprPtr def;
      if (skip(Sym::Assign)) def = parse_expression(true);
      macro.params.emplace_back(param, std::move(def));
    }
    // Consumes the closing `)`.
    next();
  }

  // The body of a macro or caller: loop controls do not reach through it.
  void parse_macro_body(MacroNode& macro, const char* end_tag) {
    const int saved_loops = loop_depth_;
    // Loops outside the macro do not count inside it, and the count is restored afterwards for the
    // code that follows the macro.
    loop_depth_ = 0;
    // Pushed for the duration of the body, so names read inside it can mark this macro and every
    // enclosing one.
    macros_.push_back(&macro);
    macro.body = subparse({end_tag});
    macros_.pop_back();
    loop_depth_ = saved_loops;
    close_with(end_tag);
  }

  StmtPtr parse_macro() {
    auto s = program_.add(Stmt::Kind::Macro, cur().line);
    next();
    s->macro = std::make_unique<MacroNode>();
    s->macro->line = s->line;
    s->macro->id = expect_id();
    s->macro->name = *s->macro->id;
    parse_params(*s->macro);
    expect_block_end();
    parse_macro_body(*s->macro, "endmacro");
    return s;
  }

  StmtPtr parse_call_block() {
    auto s = program_.add(Stmt::Kind::CallBlock, cur().line);
    next();
    s->macro = std::make_unique<MacroNode>();
    s->macro->name = "caller";
    // The caller block's body becomes a macro named caller, the name the called macro uses to
    // reach it.
    s->macro->id = program_.intern("caller");
    s->macro->line = s->line;
    // Parameters for caller are optional, as in `call(item) list(items)`.
    if (at(Sym::LParen)) parse_params(*s->macro);
    s->expr = parse_expression(true);
    // Only the top node is checked, so the expression must end in a call such as `m(x)`.
    if (s->expr->kind != Expr::Kind::Call) fail_at("expected call");
    expect_block_end();
    parse_macro_body(*s->macro, "endcall");
    return s;
  }

  StmtPtr parse_filter_block() {
    auto s = program_.add(Stmt::Kind::FilterBlock, cur().line);
    next();
    // start_inline makes the first filter name readable without a leading pipe, as in `filter
    // upper`.
    s->expr = parse_filter(nullptr, true);
    expect_block_end();
    s->body = subparse({"endfilter"});
    close_with("endfilter");
    return s;
  }

  StmtPtr parse_with() {
    auto s = program_.add(Stmt::Kind::With, cur().line);
    next();
    while (cur().type != T::BlockEnd) {
      if (!s->assignments.empty()) expect_op(Sym::Comma, ",");
      const std::string* target = expect_id();
      expect_op(Sym::Assign, "=");
      s->assignments.emplace_back(target, parse_expression(true));
    }
    next();
    s->body = subparse({"endwith"});
    close_with("endwith");
    return s;
  }

  StmtPtr parse_block() {
    auto s = program_.add(Stmt::Kind::Scope, cur().line);
    next();
    // The block's name and its scoped and required words are read and dropped: the block becomes a
    // plain scope around its body.
    expect_name();
    skip_name("scoped");
    skip_name("required");
    expect_block_end();
    s->body = subparse({"endblock"});
    // subparse stops only at endblock here, since the end of input with a tag pending fails, so
    // this consumes that word.
    next();  // endblock
    // An optional name after endblock is skipped without being compared to the opening one.
    if (cur().type == T::Name) next();
    expect_block_end();
    return s;
  }

  // ---- expressions ----
  ExprPtr make(Expr::Kind kind, int line) { return program_.add(kind, line); }

  bool is_tuple_end(Words extra_end) const {
    // A tuple ends at any closing delimiter, at the end of input, at `)` or at one of the extra
    // words.
    if (cur().type == T::VariableEnd || cur().type == T::BlockEnd || cur().type == T::End || at(Sym::RParen)) return true;
    for (const std::string_view e : extra_end) {
      if (is_name(e)) return true;
    }
    return false;
  }

  ExprPtr parse_tuple(bool with_condexpr, Words extra_end, bool explicit_parens = false) {
    const int line = cur().line;
    // Nearly always a single expression: the list is only built once a comma shows a tuple.
    if (!is_tuple_end(extra_end)) {
      ExprPtr first = parse_expression(with_condexpr);
      // A single expression comes back unwrapped; only a comma makes a Tuple, so `a, b` gives two
      // children and `a,` gives one.
      if (!at(Sym::Comma)) return first;
      const size_t base = expr_stack_.size();
      expr_stack_.push_back(std::move(first));
      while (true) {
        expect_op(Sym::Comma, ",");
        if (is_tuple_end(extra_end)) break;
        ExprPtr item = parse_expression(with_condexpr);
        expr_stack_.push_back(std::move(item));
        if (!at(Sym::Comma)) break;
      }
      auto e = make(Expr::Kind::Tuple, line);
      e->children = take(expr_stack_, base);
      return finished(std::move(e));
    }
    // An empty tuple is only allowed right after `(`, where it stands for `()`.
    if (!explicit_parens) fail_at("expected an expression, got " + describe(cur()));
    return make(Expr::Kind::Tuple, line);  // ()
  }

  ExprPtr parse_expression(bool with_condexpr) {
    DepthGuard guard(*this);
    return with_condexpr ? parse_condexpr() : parse_or();
  }

  ExprPtr parse_condexpr() {
    int line = cur().line;
    ExprPtr expr1 = parse_or();
    // `a if b else c` becomes Cond with children [b, a, c]; the third child stays null without
    // else. A further `if` wraps the result again.
    while (skip(Sym::If)) {
      ExprPtr expr2 = parse_or();
      ExprPtr expr3;
      if (skip(Sym::Else)) {
        // The else branch recurses into parse_condexpr, so each else in a chain takes a level of
        // the depth bound.
        DepthGuard guard(*this);
        expr3 = parse_condexpr();
      }
      auto e = make(Expr::Kind::Cond, line);
      e->children.reserve(3);
      e->children.push_back(std::move(expr2));
      e->children.push_back(std::move(expr1));
      e->children.push_back(std::move(expr3));
      expr1 = finished(std::move(e));
      line = cur().line;
    }
    return expr1;
  }

  ExprPtr binary_node(Expr::Kind kind, int line, ExprPtr left, ExprPtr right) {
    auto e = make(kind, line);
    e->children.reserve(2);
    e->children.push_back(std::move(left));
    e->children.push_back(std::move(right));
    return finished(std::move(e));
  }

  // Binary operators by how tightly they bind, loosest first; `not` as a prefix sits between `and`
  // and the comparisons.
  enum Level : int { kNoOperator, kOr, kAnd, kNot, kCompare, kSum, kConcat, kProduct, kPower };

  // The level of the binary operator at the cursor, kNoOperator when none is there.
  int operator_level() const {
    switch (cur().sym) {
      case Sym::Or: return kOr;
      case Sym::And: return kAnd;
      case Sym::Eq: case Sym::Ne: case Sym::Lt: case Sym::Le: case Sym::Gt: case Sym::Ge: case Sym::In: return kCompare;
      // not counts as an operator only when it begins `not in`; otherwise it ends the operator
      // chain.
      case Sym::Not: return peek().sym == Sym::In ? kCompare : kNoOperator;
      case Sym::Add: case Sym::Sub: return kSum;
      case Sym::Tilde: return kConcat;
      case Sym::Mul: case Sym::Div: case Sym::FloorDiv: case Sym::Mod: return kProduct;
      case Sym::Pow: return kPower;
      default: return kNoOperator;
    }
  }

  ExprPtr parse_or() { return parse_operand_at(kOr); }

  // An expression whose operators all bind at least as tightly as `min`. A prefix `not` is only
  // taken where its level is allowed; tighter operands read the word as a name.
  ExprPtr parse_operand_at(int min) {
    const int line = cur().line;
    ExprPtr first;
    // A prefix not is taken only at levels up to kNot, and its operand is read at kNot. Thus `not
    // a == b` is `not (a == b)`, while `not a and b` stops at and and becomes `(not a) and b`.
    if (min <= kNot && at(Sym::Not)) {
      DepthGuard guard(*this);
      first = make(Expr::Kind::Not, line);
      next();
      first->children.push_back(parse_operand_at(kNot));
      first = finished(std::move(first));
    } else {
      // Filters and tests belong to the unary operand, so they bind tighter than every binary
      // operator.
      first = parse_unary(true);
    }
    return parse_operators(min, std::move(first), line);
  }

  // Precedence climbing: applies the operators that follow `left` (which began on `left_line`) while
  // they bind at least as tightly as `min`; each right operand takes the tighter ones itself. All
  // binary operators group to the left; comparisons and `~` gather their whole chain in one node.
  ExprPtr parse_operators(int min, ExprPtr left, int left_line) {
    // Stops at the first token that is not a binary operator or that binds looser than min.
    for (int level; (level = operator_level()) >= min && level != kNoOperator;) {
      const int line = cur().line;
      switch (level) {
        case kOr:
        case kAnd: {
          next();
          // The right side only takes tighter operators, so `a or b or c` groups as `(a or b) or
          // c`.
          ExprPtr right = parse_operand_at(level + 1);
          left = binary_node(level == kOr ? Expr::Kind::Or : Expr::Kind::And, line, std::move(left), std::move(right));
          break;
        }
        case kCompare:
          left = parse_comparisons(std::move(left), left_line);
          break;
        case kConcat: {
          const size_t base = expr_stack_.size();
          expr_stack_.push_back(std::move(left));
          // `~` operands take product-level operators only, so `a ~ b * c` joins a with b*c, while
          // a following `+` applies to the whole concatenation.
          while (skip(Sym::Tilde)) {
            ExprPtr operand = parse_operand_at(kProduct);
            expr_stack_.push_back(std::move(operand));
          }
          left = make(Expr::Kind::Concat, left_line);
          left->children = take(expr_stack_, base);
          left = finished(std::move(left));
          break;
        }
        default: {
          // Only sum, product and power levels reach here, which is why the default of
          // binary_op_at yields Pow.
          const BinaryOp op = binary_op_at();
          next();
          // The power's right side is a single unary operand, so `2 ** 3 ** 2` groups as `(2 ** 3)
          // ** 2` and `2 ** -1` is accepted.
          ExprPtr right = level == kPower ? parse_unary(true) : parse_operand_at(level + 1);
          left = binary(op, line, std::move(left), std::move(right));
          break;
        }
      }
    }
    return left;
  }

  BinaryOp binary_op_at() const {
    switch (cur().sym) {
      case Sym::Add: return BinaryOp::Add;
      case Sym::Sub: return BinaryOp::Sub;
      case Sym::Mul: return BinaryOp::Mul;
      case Sym::Div: return BinaryOp::Div;
      case Sym::FloorDiv: return BinaryOp::FloorDiv;
      case Sym::Mod: return BinaryOp::Mod;
      default: return BinaryOp::Pow;
    }
  }

  // `first op operand op operand ...` with the comparison operators, as one node.
  ExprPtr parse_comparisons(ExprPtr first, int line) {
    // Both stacks may already hold items from outer levels; the bases mark where this chain
    // starts.
    const size_t ops_base = compare_stack_.size();
    const size_t base = expr_stack_.size();
    while (true) {
      CompareOp op;
      if (compare_op_at(&op)) {
        next();
      } else if (at(Sym::In)) {
        op = CompareOp::In;
        next();
      } else if (at(Sym::Not) && peek().sym == Sym::In) {
        // `not in` spans two tokens, both consumed.
        op = CompareOp::NotIn;
        next();
        next();
      } else {
        break;
      }
      compare_stack_.push_back(op);
      // Operands take sums and tighter, so `1 < x <= n + 1` becomes one Compare with children [1,
      // x, n + 1] and ops [Lt, Le].
      ExprPtr operand = parse_operand_at(kSum);
      expr_stack_.push_back(std::move(operand));
    }
    auto e = make(Expr::Kind::Compare, line);
    set_children(*e, std::move(first), base);
    // Copies this chain's operators out and shrinks the stack back for the outer levels.
    e->compare_ops.assign(compare_stack_.begin() + static_cast<long>(ops_base), compare_stack_.end());
    compare_stack_.resize(ops_base);
    return finished(std::move(e));
  }

  ExprPtr binary(BinaryOp op, int line, ExprPtr left, ExprPtr right) {
    auto e = binary_node(Expr::Kind::Binary, line, std::move(left), std::move(right));
    e->binary_op = op;
    return e;
  }

  ExprPtr parse_unary(bool with_filter) {
    DepthGuard guard(*this);
    const int line = cur().line;
    ExprPtr node;
    if (at(Sym::Sub) || at(Sym::Add)) {
      const bool neg = at(Sym::Sub);
      next();
      node = make(neg ? Expr::Kind::Neg : Expr::Kind::Pos, line);
      // The sign's operand carries no filters, and the postfix and filters below apply to the
      // signed node. `-x|abs` is `(-x)|abs`, while `-x.y` negates `x.y`, since the postfix is read
      // inside.
      node->children.push_back(parse_unary(false));
      node = finished(std::move(node));
    } else {
      node = parse_primary();
    }
    node = parse_postfix(std::move(node));
    if (with_filter) node = parse_filter_expr(std::move(node));
    return node;
  }

  ExprPtr parse_primary() {
    const Token& t = cur();
    ExprPtr node;
    switch (t.type) {
      case T::Name: {
        const std::string_view word = t.text;
        if (t.sym == Sym::True || t.sym == Sym::False) {
          node = make(Expr::Kind::Const, t.line);
          node->value = Value::boolean(t.sym == Sym::True);
        } else if (t.sym == Sym::NoneWord) {
          node = make(Expr::Kind::Const, t.line);
          node->value = Value::none();
        } else {
          node = make(Expr::Kind::Name, t.line);
          node->name.append(word.data(), word.size());
          node->id = program_.intern(word);
          // Only inside a macro body can a name mark varargs, kwargs or caller use.
          if (!macros_.empty()) note_macro_name(word);
        }
        next();
        return node;
      }
      case T::String: {
        node = make(Expr::Kind::Const, t.line);
        node->text.append(t.text.data(), t.text.size());
        next();
        // Adjacent string literals join into one constant: `"a" "b"` gives "ab".
        for (; cur().type == T::String; next()) node->text.append(cur().text.data(), cur().text.size());
        // The constant is shared by every render of the template, so it is borrowed, not counted.
        node->value = Value::borrowed_string(node->text);
        return node;
      }
      case T::Integer:
        node = make(Expr::Kind::Const, t.line);
        // integer_value turns literals past the 64-bit range into floats.
        node->value = integer_value(t.text);
        next();
        return node;
      case T::Float:
        node = make(Expr::Kind::Const, t.line);
        // The view is copied into a std::string so strtod reads a NUL-terminated copy of the
        // literal.
        node->value = Value::floating(std::strtod(std::string(t.text).c_str(), nullptr));
        next();
        return node;
      case T::Operator:
        if (at(Sym::LParen)) {
          next();
          // `()` is an empty tuple, while `(a)` yields a itself, since parse_tuple only wraps when
          // it sees a comma.
          node = parse_tuple(true, {}, true);
          expect_op(Sym::RParen, ")");
          return node;
        }
        if (at(Sym::LBracket)) return parse_list();
        if (at(Sym::LBrace)) return parse_dict();
        break;
      default:
        break;
    }
    // fail_at does not return, so no value is needed after the switch.
    fail_at("unexpected " + describe(t));
  }

  ExprPtr parse_list() {
    auto e = make(Expr::Kind::List, cur().line);
    next();
    const size_t base = expr_stack_.size();
    while (!at(Sym::RBracket)) {
      if (expr_stack_.size() != base) expect_op(Sym::Comma, ",");
      if (at(Sym::RBracket)) break;
      ExprPtr item = parse_expression(true);
      expr_stack_.push_back(std::move(item));
    }
    next();
    e->children = take(expr_stack_, base);
    return finished(std::move(e));
  }

  ExprPtr parse_dict() {
    auto e = make(Expr::Kind::Dict, cur().line);
    next();
    const size_t base = expr_stack_.size();
    while (!at(Sym::RBrace)) {
      if (expr_stack_.size() != base) expect_op(Sym::Comma, ",");
      if (at(Sym::RBrace)) break;
      ExprPtr key = parse_expression(true);
      // Keys and values alternate on the stack, so `{"a": 1, "b": 2}` gives children a, 1, b, 2.
      expr_stack_.push_back(std::move(key));
      expect_op(Sym::Colon, ":");
      ExprPtr value = parse_expression(true);
      expr_stack_.push_back(std::move(value));
    }
    next();
    e->children = take(expr_stack_, base);
    return finished(std::move(e));
  }

  ExprPtr parse_postfix(ExprPtr node) {
    while (true) {
      // Postfix operators chain left to right: `a.b[0](x)` reads the attribute, then the item,
      // then the call.
      if (at(Sym::Dot) || at(Sym::LBracket)) {
        node = parse_subscript(std::move(node));
      } else if (at(Sym::LParen)) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  // After a filter or a test only calls may follow, not `.` or `[`.
  ExprPtr parse_filter_expr(ExprPtr node) {
    while (true) {
      if (at(Sym::Pipe)) {
        node = parse_filter(std::move(node), false);
      } else if (at(Sym::Is)) {
        node = parse_test(std::move(node));
      } else if (at(Sym::LParen)) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  ExprPtr parse_subscript(ExprPtr node) {
    DepthGuard guard(*this);
    const int line = cur().line;
    if (skip(Sym::Dot)) {
      if (cur().type == T::Name) {
        auto e = make(Expr::Kind::Getattr, line);
        e->name.append(cur().text.data(), cur().text.size());
        next();
        e->children.push_back(std::move(node));
        return finished(std::move(e));
      }
      // After a dot, an integer reads as an index, so `x.0` builds the same Getitem as `x[0]`.
      if (cur().type != T::Integer) fail_at("expected name or number");
      auto index = make(Expr::Kind::Const, cur().line);
      index->value = Value::integer(std::strtoll(std::string(cur().text).c_str(), nullptr, 10));
      next();
      auto e = make(Expr::Kind::Getitem, line);
      e->children.reserve(2);
      e->children.push_back(std::move(node));
      e->children.push_back(std::move(index));
      return finished(std::move(e));
    }
    next();  // [
    ExprList args;
    while (!at(Sym::RBracket)) {
      if (!args.empty()) expect_op(Sym::Comma, ",");
      args.push_back(parse_subscribed());
    }
    next();
    // `x[]` is refused.
    if (args.empty()) fail_at("expected subscript expression");
    auto e = make(Expr::Kind::Getitem, line);
    e->children.reserve(2);
    e->children.push_back(std::move(node));
    // Several subscripts, as in `x[a, b]`, are gathered into one Tuple key.
    if (args.size() == 1) {
      e->children.push_back(std::move(args[0]));
    } else {
      auto tuple = make(Expr::Kind::Tuple, line);
      tuple->children = std::move(args);
      e->children.push_back(finished(std::move(tuple)));
    }
    return finished(std::move(e));
  }

  // Reads `a`, `a:`, `:b`, `a:b:c` or `::2`. A Slice always has three children, start, stop and
  // step, with null for each missing part.
  ExprPtr parse_subscribed() {
    const int line = cur().line;
    ExprPtr start;
    if (!at(Sym::Colon)) {
      start = parse_expression(true);
      if (!at(Sym::Colon)) return start;
    }
    next();  // :
    auto slice = make(Expr::Kind::Slice, line);
    slice->children.reserve(3);
    slice->children.push_back(std::move(start));
    slice->children.push_back(at(Sym::Colon) || at(Sym::RBracket) || at(Sym::Comma) ? nullptr : parse_expression(true));
    ExprPtr step;
    // A step is read only after a second colon that is not followed directly by `]` or `,`.
    if (skip(Sym::Colon) && !at(Sym::RBracket) && !at(Sym::Comma)) step = parse_expression(true);
    slice->children.push_back(std::move(step));
    return finished(std::move(slice));
  }

  // Fills the keyword and star fields of a Call, Filter or Test node; the positional arguments go
  // on expr_stack_, for the caller to move into the node's children.
  void parse_call_args(Expr& e) {
    expect_op(Sym::LParen, "(");
    bool need_comma = false;
    // The keywords seen, for the repeated-keyword check; a set only once there are many of them.
    std::unordered_set<std::string> seen;
    while (!at(Sym::RParen)) {
      if (need_comma) {
        expect_op(Sym::Comma, ",");
        if (at(Sym::RParen)) break;
      }
      if (skip(Sym::Mul)) {
        // `*args` may appear once, and never after `**kwargs`.
        if (e.star_args || e.star_kwargs) fail_at("invalid syntax for function call expression");
        e.star_args = parse_expression(true);
      } else if (skip(Sym::Pow)) {
        if (e.star_kwargs) fail_at("invalid syntax for function call expression");
        e.star_kwargs = parse_expression(true);
      } else if (cur().type == T::Name && peek().type == T::Operator && same(peek().text, "=")) {
        if (e.star_kwargs) fail_at("invalid syntax for function call expression");
        const std::string_view key = cur().text;
        check_new_keyword(e, key, seen);
        next();
        next();
        ExprPtr value = parse_expression(true);
        e.keywords.emplace_back(std::string(key), std::move(value));
      } else {
        // Positional arguments must come before any keyword or star argument.
        if (e.star_args || e.star_kwargs || !e.keywords.empty()) fail_at("invalid syntax for function call expression");
        ExprPtr arg = parse_expression(true);
        expr_stack_.push_back(std::move(arg));
      }
      need_comma = true;
    }
    next();
  }

  void check_new_keyword(const Expr& e, std::string_view key, std::unordered_set<std::string>& seen) {
    constexpr std::size_t kScanUpTo = 8;
    bool repeated = false;
    // Under eight keywords a linear scan is cheap. From then on, the set is filled once from the
    // keywords so far and then extended by each new key, so it stays in step with e.keywords.
    if (e.keywords.size() < kScanUpTo) {
      for (const auto& [name, value] : e.keywords) repeated |= name == key;
    } else {
      if (seen.empty()) {
        for (const auto& [name, value] : e.keywords) seen.insert(name);
      }
      repeated = !seen.emplace(key).second;
    }
    if (repeated) fail_at("keyword argument repeated: " + std::string(key));
  }

  // Children: `first`, then what was gathered on expr_stack_ since `base`, in one exact allocation.
  void set_children(Expr& e, ExprPtr first, size_t base) {
    // Reserves exactly the first child plus the gathered items, then drops the moved-from slots to
    // give the stack back to the caller's level.
    e.children.reserve(1 + expr_stack_.size() - base);
    e.children.push_back(std::move(first));
    for (size_t i = base; i < expr_stack_.size(); ++i) e.children.push_back(std::move(expr_stack_[i]));
    expr_stack_.resize(base);
  }

  ExprPtr parse_call(ExprPtr callee) {
    DepthGuard guard(*this);
    // The call's line is that of its `(`.
    auto e = make(Expr::Kind::Call, cur().line);
    const size_t base = expr_stack_.size();
    parse_call_args(*e);
    set_children(*e, std::move(callee), base);
    return finished(std::move(e));
  }

  // Filter and test names may be dotted, as in `a.b`, and are joined with dots for the lookup.
  void read_dotted_name(std::string& out) {
    out.append(expect_name());
    while (skip(Sym::Dot)) {
      out += '.';
      out += expect_name();
    }
  }

  // Whether the arguments of filter `e` are two constant strings, the first not empty.
  static bool is_text_replace(const Expr& e) {
    auto text = [&](std::size_t i) { return e.children[i]->kind == Expr::Kind::Const && e.children[i]->value.is_string(); };
    // Children are [subject, from, to], as in `x|replace("a", "b")`, with no keyword or star
    // arguments.
    return e.children.size() == 3 && e.keywords.empty() && !e.star_args && !e.star_kwargs && text(1) && text(2) &&
           !e.children[1]->value.str().empty();
  }

  // `subject|f(args)|g`; a null subject stands for the body of a filter block or block set.
  ExprPtr parse_filter(ExprPtr subject, bool start_inline) {
    // Each `|name(args)` wraps the result so far as its subject; start_inline applies only to the
    // first pass.
    while (at(Sym::Pipe) || start_inline) {
      DepthGuard guard(*this);
      if (!start_inline) next();
      start_inline = false;
      const int line = cur().line;
      auto e = make(Expr::Kind::Filter, line);
      read_dotted_name(e->name);
      e->filter = builtins_.filter(e->name);
      // An unknown filter fails at parse time, at the filter's own line.
      if (!e->filter) throw TemplateError(TemplateError::Kind::Syntax, "no filter named '" + e->name + "'", name_, line);
      const size_t base = expr_stack_.size();
      if (at(Sym::LParen)) parse_call_args(*e);
      set_children(*e, std::move(subject), base);
      // Both flags need the name to resolve to the standard filter. text_string also needs
      // `string` with no arguments at all.
      e->text_replace = e->name == "replace" && builtins_.is_standard_filter(e->name) && is_text_replace(*e);
      e->text_string = e->name == "string" && builtins_.is_standard_filter(e->name) && e->children.size() == 1 && e->keywords.empty() &&
                       !e->star_args && !e->star_kwargs;
      subject = finished(std::move(e));
    }
    return subject;
  }

  ExprPtr parse_test(ExprPtr subject) {
    DepthGuard guard(*this);
    const int line = cur().line;
    next();  // is
    // `is not` builds the Test and wraps it in a Not node.
    const bool negated = skip(Sym::Not);
    auto e = make(Expr::Kind::Test, line);
    read_dotted_name(e->name);
    e->test = builtins_.test(e->name);
    if (!e->test) throw TemplateError(TemplateError::Kind::Syntax, "no test named '" + e->name + "'", name_, line);
    const size_t base = expr_stack_.size();
    if (at(Sym::LParen)) {
      parse_call_args(*e);
    } else if ((cur().type == T::Name || cur().type == T::String || cur().type == T::Integer || cur().type == T::Float ||
                at(Sym::LParen) || at(Sym::LBracket) || at(Sym::LBrace)) &&
               !at(Sym::Else) && !at(Sym::Or) && !at(Sym::And)) {
      if (at(Sym::Is)) fail_at("cannot chain multiple tests with is");
      // The bare argument takes postfix operators only, so in `x is divisibleby 3 + 1` the
      // argument is 3.
      ExprPtr arg = parse_postfix(parse_primary());
      expr_stack_.push_back(std::move(arg));
    }
    set_children(*e, std::move(subject), base);
    if (!negated) return finished(std::move(e));
    auto n = make(Expr::Kind::Not, line);
    n->children.push_back(finished(std::move(e)));
    return finished(std::move(n));
  }

  // A name read inside macros marks every enclosing one as using its special variables.
  void note_macro_name(std::string_view word) {
    const bool varargs = same(word, "varargs");
    const bool kwargs = same(word, "kwargs");
    const bool caller = same(word, "caller");
    if (!varargs && !kwargs && !caller) return;
    // Every enclosing macro is marked, so an outer macro also counts as using a name read in a
    // nested caller block.
    for (MacroNode* m : macros_) {
      if (varargs) m->uses_varargs = true;
      if (kwargs) m->uses_kwargs = true;
      if (caller) m->uses_caller = true;
    }
  }

  // Decimal digits; a value past the 64-bit range becomes the nearest float.
  static Value integer_value(std::string_view digits) {
    constexpr std::uint64_t kMax = 9223372036854775807ULL;
    std::uint64_t v = 0;
    for (const char c : digits) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      // v*10 + d fits in kMax exactly when v is at most (kMax - d) / 10, rounded down.
      // "9223372036854775807" stays an integer; "9223372036854775808" becomes a float.
      if (v > (kMax - d) / 10) return Value::floating(std::strtod(std::string(digits).c_str(), nullptr));
      v = v * 10 + d;
    }
    return Value::integer(static_cast<std::int64_t>(v));
  }

  // Moves the items gathered since `base` into a vector of their exact size.
  template <class Ptr>
  static std::vector<Ptr, PoolAllocator<Ptr>> take(std::vector<Ptr>& stack, size_t base) {
    // Moves the level's items into an exactly sized vector, then shrinks the shared stack back to
    // base.
    std::vector<Ptr, PoolAllocator<Ptr>> items(std::make_move_iterator(stack.begin() + static_cast<long>(base)), std::make_move_iterator(stack.end()));
    stack.resize(base);
    return items;
  }

  const Token* cur_;
  const Token* const last_;  // the End token, where the cursor stops
  const Builtins& builtins_;
  const std::string& name_;
  // Counts the DepthGuards currently alive.
  int depth_ = 0;
  const StackFloor stack_floor_;
  // Enclosing for bodies within the current macro or caller body; break and continue need it above
  // zero.
  int loop_depth_ = 0;
  // The macros whose bodies are being parsed, innermost last.
  std::vector<MacroNode*> macros_;
  // Items of the lists being built at every level of the recursion: each level moves its own out,
  // in one allocation of the exact size.
  std::vector<ExprPtr> expr_stack_;
  std::vector<CompareOp> compare_stack_;  // the operators of the comparison chains being read
  // Statements of the bodies being gathered at every level of nesting, each level above its own
  // base.
  std::vector<StmtPtr> stmt_stack_;
  Program& program_;
};

}  // namespace

std::shared_ptr<const Program> parse(const TokenBuffer& tokens, const Builtins& builtins, const std::string& template_name) {
  auto program = std::make_shared<Program>();
  // The tree is complete before resolve_scopes runs, and the Parser, with its reference to
  // template_name, lives only for this statement.
  program->body = Parser(tokens, builtins, template_name, *program).parse_template();
  resolve_scopes(*program, builtins, template_name);
  return program;
}

}  // namespace orvane_tavrin::jinja
