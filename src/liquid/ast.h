// Third stage's data: the parsed template. Every node carries the line it starts on; names of
// filters are resolved to their table entries while parsing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "liquid/value.h"

namespace orvane_tavrin::liquid {

struct FilterSpec;
struct Expression;

// One step after a variable's name: `.key`, `['key']`, `[0]` or `[expression]`.
struct Lookup {
  enum class Kind { Key, Index, Dynamic };
  Kind kind = Kind::Key;
  std::string key;
  std::int64_t index = 0;
  std::unique_ptr<Expression> expression;
  // A dotted `size`, `first` or `last`, which falls back to the built-in property when the value
  // has no such key.
  bool command = false;
};

struct Expression {
  enum class Kind { Literal, Variable, Range };
  Kind kind = Kind::Literal;
  Value literal;
  // Variable: a fixed name, or an expression computing it (`[name]`), then the lookups.
  std::string name;
  int slot = -1;  // of the fixed name (name_slots.h)
  std::unique_ptr<Expression> dynamic_name;
  std::vector<Lookup> lookups;
  // Range: (first..last).
  std::unique_ptr<Expression> first;
  std::unique_ptr<Expression> last;
};

struct FilterCall {
  const FilterSpec* spec = nullptr;
  std::vector<Expression> args;
  std::vector<std::pair<std::string, Expression>> keyword_args;
};

// An expression followed by filters, as in `{{ }}`, echo and assign.
struct FilteredExpression {
  std::optional<Expression> base;  // absent for an empty `{{ }}`
  std::vector<FilterCall> filters;
};

enum class CompareOp { None, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Contains };

struct Comparison {
  Expression left;
  CompareOp op = CompareOp::None;
  Expression right;
};

// `a and b or c`: terms joined right to left, so this is a and (b or c).
struct Condition {
  enum class Join { And, Or };
  std::vector<Comparison> terms;
  std::vector<Join> joins;  // joins[i] sits between terms[i] and terms[i + 1]
};

enum class NodeKind {
  Text,
  Output,
  Assign,
  Capture,
  If,
  Case,
  For,
  Tablerow,
  Cycle,
  Increment,
  Decrement,
  Break,
  Continue,
  Ifchanged,
};

struct Node {
  Node(NodeKind k, int l) : kind(k), line(l) {}
  virtual ~Node() = default;
  NodeKind kind;
  int line;
};

using NodePtr = std::unique_ptr<Node>;

struct Body {
  std::vector<NodePtr> nodes;
  // Holds only whitespace text and tags that print nothing.
  bool blank = true;
};

struct TextNode : Node {
  TextNode(int l, std::string t) : Node(NodeKind::Text, l), text(std::move(t)) {}
  std::string text;
};

struct OutputNode : Node {
  OutputNode(int l, FilteredExpression v) : Node(NodeKind::Output, l), value(std::move(v)) {}
  FilteredExpression value;
};

struct AssignNode : Node {
  AssignNode(int l, std::string t, FilteredExpression v)
      : Node(NodeKind::Assign, l), target(std::move(t)), value(std::move(v)) {}
  std::string target;
  int slot = -1;  // of the target (name_slots.h)
  FilteredExpression value;
};

struct CaptureNode : Node {
  CaptureNode(int l, std::string t) : Node(NodeKind::Capture, l), target(std::move(t)) {}
  std::string target;
  int slot = -1;  // of the target (name_slots.h)
  Body body;
};

// if/elsif/else and unless: the first branch whose condition holds renders.
struct IfNode : Node {
  struct Branch {
    std::optional<Condition> condition;  // absent for else
    bool negate = false;                 // the unless branch
    Body body;
  };
  explicit IfNode(int l) : Node(NodeKind::If, l) {}
  std::vector<Branch> branches;
};

struct CaseNode : Node {
  struct Block {
    bool is_else = false;
    std::vector<Expression> values;  // each matching value renders the body once
    Body body;
  };
  CaseNode(int l, Expression s) : Node(NodeKind::Case, l), subject(std::move(s)) {}
  Expression subject;
  std::vector<Block> blocks;
};

struct LoopSpec {
  std::string variable;
  int variable_slot = -1;  // name_slots.h
  Expression collection;
  std::optional<Expression> limit;
  std::optional<Expression> offset;
  bool offset_continue = false;
};

struct ForNode : Node {
  ForNode(int l, LoopSpec s) : Node(NodeKind::For, l), spec(std::move(s)) {}
  LoopSpec spec;
  std::string name;    // variable-collection, the key of `offset: continue`
  int name_slot = -1;  // name_slots.h
  bool reversed = false;
  Body body;
  Body else_body;
};

struct TablerowNode : Node {
  TablerowNode(int l, LoopSpec s) : Node(NodeKind::Tablerow, l), spec(std::move(s)) {}
  LoopSpec spec;
  std::optional<Expression> cols;
  Body body;
};

struct CycleNode : Node {
  explicit CycleNode(int l) : Node(NodeKind::Cycle, l) {}
  std::optional<Expression> group;  // named cycle: its group expression
  std::string anonymous_key;        // unnamed cycle: its values as written
  std::vector<Expression> values;
};

struct CounterNode : Node {
  CounterNode(NodeKind k, int l, std::string n) : Node(k, l), name(std::move(n)) {}
  std::string name;
};

struct IfchangedNode : Node {
  explicit IfchangedNode(int l) : Node(NodeKind::Ifchanged, l) {}
  Body body;
};

}  // namespace orvane_tavrin::liquid
