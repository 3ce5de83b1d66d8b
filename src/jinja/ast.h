// The parsed template: expression and statement nodes, each with its source line.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jinja/attributes.h"
#include "jinja/memory.h"
#include "jinja/scope.h"
#include "jinja/value.h"

namespace orvane_tavrin::jinja {

// Built-in filters and tests: the subject, the call arguments, and the renderer for callbacks.
using FilterFn = std::function<Value(Renderer&, const Value&, CallArgs&)>;
using TestFn = std::function<bool(Renderer&, const Value&, CallArgs&)>;

enum class DefinedTest : std::uint8_t { None, Defined, Undefined };
enum class BinaryOp { Add, Sub, Mul, Div, FloorDiv, Mod, Pow };
enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge, In, NotIn };

// Nodes live in their Program's arenas, allocated in blocks and freed together, so the pointers
// that link them do not own them.
struct ArenaOwned {
  template <class Node>
  void operator()(Node*) const noexcept {}
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr, ArenaOwned>;
using ExprList = std::vector<ExprPtr, PoolAllocator<ExprPtr>>;

struct Expr {
  enum class Kind {
    Const,     // value
    Name,      // name
    List,      // children: items
    Tuple,     // children: items
    Dict,      // children: key, value, key, value, ...
    Getattr,   // children[0] . name
    Getitem,   // children[0] [ children[1] ]
    Slice,     // children: start, stop, step (each may be null)
    Call,      // children[0] ( children[1..], keywords, star, star_star )
    Filter,    // children[0] (null inside filter blocks) | filter ( children[1..], keywords )
    Test,      // children[0] is test ( children[1..], keywords )
    Neg,
    Pos,
    Not,
    Binary,    // children[0] op children[1]
    And,
    Or,
    Compare,   // children[0] compare_ops[0] children[1] ...
    Concat,    // children joined with ~
    Cond,      // children: condition, if-true, if-false (may be null)
  };

  Kind kind;
  int line;
  Value value;
  std::string text;  // Const strings: the text `value` refers to
  std::string name;
  ExprList children;
  std::vector<std::pair<std::string, ExprPtr>> keywords;
  ExprPtr star_args;
  ExprPtr star_kwargs;
  BinaryOp binary_op = BinaryOp::Add;
  std::vector<CompareOp> compare_ops;
  const FilterFn* filter = nullptr;  // resolved at parse time
  const TestFn* test = nullptr;
  // Filter: the built-in `replace` with two constant strings, the first not empty, as escaping
  // chains call it; evaluated without an argument list when its subject is plain text.
  bool text_replace = false;
  // Filter: the built-in `string` without arguments, which leaves text as it is.
  bool text_string = false;
  // Levels of the tree this node heads (1: no children). Every pass recurses once per level, so the
  // parser bounds it: a chain (`a|f|f…`, `a or b or …`, `a.b.c…`) nests as deep as its links.
  std::uint16_t height = 1;

  const std::string* id = nullptr;  // Name: the interned identifier
  VarRefs refs;                     // Name: the slots it may be in, innermost first
  Attribute attribute;               // Getattr: what `name` means
  DefinedTest defined_test = DefinedTest::None;  // Test: whether it is `defined` or `undefined`
  // Evaluating it may run code that changes containers (a call, a filter that may call back): a
  // value read in place must not be held across it. Set by the resolver, see resolve.h.
  bool has_effects = true;
  // How many scopes out the nearest variable it may read is (0: the scope it sits in), or
  // kReadsNoVariable. Set by the resolver; until then, as near as can be.
  static constexpr std::uint32_t kReadsNoVariable = UINT32_MAX;
  std::uint32_t nearest_read = 0;

  Expr(Kind k, int l) : kind(k), line(l) {}
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt, ArenaOwned>;
// Node lists come from pool blocks: a template has hundreds of them, mostly of one to four nodes.
using Body = std::vector<StmtPtr, PoolAllocator<StmtPtr>>;

// An assignment target: one name, a tuple of names, or a namespace attribute (`ns.attr`).
struct Target {
  std::vector<const std::string*, PoolAllocator<const std::string*>> names;  // interned identifiers
  std::vector<std::uint32_t, PoolAllocator<std::uint32_t>> slots;             // in the current scope, one per name
  std::string attribute;  // set for `ns.attr`, with names[0] the namespace
  VarRefs namespace_refs;                 // where names[0] may be, for `ns.attr`
  bool is_tuple = false;
  bool is_single_name() const { return attribute.empty() && !is_tuple; }
};

struct MacroNode {
  std::string name;
  const std::string* id = nullptr;
  std::vector<std::pair<const std::string*, ExprPtr>> params;  // default may be null
  Body body;
  bool uses_varargs = false;
  bool uses_kwargs = false;
  bool uses_caller = false;
  int line = 0;
  const ScopeLayout* scope = nullptr;  // the frame of one call
  std::vector<std::uint32_t> param_slots;
  std::uint32_t varargs_slot = 0;
  std::uint32_t kwargs_slot = 0;
  std::uint32_t caller_slot = 0;
};

// How a `for` loop may stop once an iteration ran nothing (see idle_iterations.h).
struct IdleExit {
  // Bit k: taking branch k of the body's closing `if` (k == its branch count: no branch) runs nothing.
  std::uint64_t branches = 0;
  // One per condition of that `if`: null, or an operand that stays the same and must be false for the
  // condition to stay false in later iterations.
  std::vector<const Expr*> guards;
  // The slots of leading `set`s whose stored value must show that they cannot overflow later.
  std::vector<std::uint32_t> counter_slots;
};

struct Stmt {
  enum class Kind { Output, Print, If, For, Set, SetBlock, Macro, CallBlock, FilterBlock, With, Scope, Break, Continue };

  Kind kind;
  int line;
  std::string text;                                  // Output
  ExprPtr expr;                                      // Print, For iterable, Set value, CallBlock call, filter chain
  std::vector<std::pair<ExprPtr, Body>> branches;    // If (and elif)
  Body body;                                         // For, SetBlock, FilterBlock, With, Scope
  Body else_body;                                    // If, For
  Target target;                                     // For, Set, SetBlock
  ExprPtr condition;                                 // For's `if` clause
  bool recursive = false;                            // For
  std::unique_ptr<MacroNode> macro;                  // Macro, CallBlock (the caller)
  std::vector<std::pair<const std::string*, ExprPtr>> assignments;  // With
  std::vector<std::uint32_t> assignment_slots;                      // With
  const ScopeLayout* scope = nullptr;  // For, With, Scope: the frame they open
  const ScopeLayout* else_scope = nullptr;  // For: the frame of its else branch
  std::uint32_t slot = 0;              // For: `loop`; Macro: the macro's name
  IdleExit idle;                       // For

  Stmt(Kind k, int l) : kind(k), line(l) {}
};

// A compiled template: its statements and the identifiers they use, interned so that scopes compare
// names by pointer. Context keys the template never names are not even converted.
struct Program {
  NameTable names;
  std::deque<ScopeLayout> scopes;  // [0] is the template's own
  std::vector<VarRef> var_refs;    // what the VarRefs of reads index
  NodeArena<Expr> exprs;
  NodeArena<Stmt> stmts;
  Body body;
  // The size of the last output rendered, which the next render reserves: renders of one template
  // come out much alike, and growing the output step by step copies it over and over. Shared by the
  // threads that render the template, hence relaxed atomic.
  mutable std::atomic<std::size_t> output_size_hint{0};
  ExprPtr add(Expr::Kind kind, int line) { return ExprPtr(exprs.make(kind, line)); }
  StmtPtr add(Stmt::Kind kind, int line) { return StmtPtr(stmts.make(kind, line)); }
  const std::string* intern(std::string_view name) { return names.intern(name); }
  const std::string* find(std::string_view name) const { return names.find(name); }
};

}  // namespace orvane_tavrin::jinja
