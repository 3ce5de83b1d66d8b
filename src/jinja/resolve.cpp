#include "jinja/resolve.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "jinja/builtins.h"
#include "jinja/error.h"
#include "jinja/idle_iterations.h"
#include "jinja/stack_floor.h"

namespace orvane_tavrin::jinja {
namespace {

// Walks the tree twice with the same code: the first walk gives each scope a slot for every name
// set in it, the second turns each read into the scopes, innermost first, whose layout holds the
// name. A read may come before the set it sees (a macro defined above a `set` and called below
// it), so the layouts must be complete before any read is resolved.
class Resolver {
 public:
  Resolver(Program& program, const Builtins& builtins, const std::string& name)
      : program_(program),
        builtins_(builtins),
        name_(name),
        loop_id_(program.intern("loop")),
        varargs_id_(program.intern("varargs")),
        kwargs_id_(program.intern("kwargs")),
        caller_id_(program.intern("caller")) {}

  void run() {
    // The template's own scope has a slot for every name the template mentions, as the context may
    // supply any of them.
    ScopeLayout& top = program_.scopes.emplace_back();
    top.reserve(program_.names.size());
    program_.names.for_each([&](const std::string* id) { top.bind(id); });
    scopes_.reserve(16);
    program_.var_refs.reserve(2 * program_.names.size());
    for (bool collect : {true, false}) {
      collecting_ = collect;
      scopes_.assign(1, &top);
      body(program_.body);
    }
  }

 private:
  void enter(const ScopeLayout*& layout) {
    if (collecting_) {
      ScopeLayout& added = program_.scopes.emplace_back();
      added.index = static_cast<std::uint32_t>(program_.scopes.size() - 1);
      layout = &added;
    }
    scopes_.push_back(const_cast<ScopeLayout*>(layout));
  }
  void leave() { scopes_.pop_back(); }
  std::uint32_t bind(const std::string* id) { return scopes_.back()->bind(id); }

  VarRefs refs_to(const std::string* id) {
    VarRefs refs;
    refs.at = static_cast<std::uint32_t>(program_.var_refs.size());
    const std::uint32_t innermost = static_cast<std::uint32_t>(scopes_.size()) - 1;
    for (std::uint32_t i = innermost + 1; i-- > 0;) {
      if (const auto slot = scopes_[i]->find(id)) program_.var_refs.push_back(VarRef{innermost - i, *slot});
    }
    refs.count = static_cast<std::uint32_t>(program_.var_refs.size()) - refs.at;
    return refs;
  }

  void target(Target& t) {
    if (!t.attribute.empty()) {
      if (!collecting_) t.namespace_refs = refs_to(t.names[0]);
      return;
    }
    t.slots.clear();
    for (const std::string* id : t.names) t.slots.push_back(bind(id));
  }

  // Resolves the names in `e`, notes what its attribute and test names mean and the nearest scope
  // it reads, and returns whether it has effects (Expr::has_effects): it contains a call, or a filter
  // that may call back.
  bool expr(const ExprPtr& e) {
    // Expressions bind nothing: the first walk passes them by.
    if (!e || collecting_) return false;
    check_stack(e->line);
    bool effects = false;
    std::uint32_t nearest = Expr::kReadsNoVariable;
    switch (e->kind) {
      case Expr::Kind::Name:
        e->refs = refs_to(e->id);
        if (e->refs.count > 0) nearest = program_.var_refs[e->refs.at].hops;
        break;
      case Expr::Kind::Getattr:
        e->attribute = attribute_named(e->name);
        break;
      case Expr::Kind::Test:
        e->defined_test = e->name == "defined" ? DefinedTest::Defined : e->name == "undefined" ? DefinedTest::Undefined : DefinedTest::None;
        break;
      case Expr::Kind::Call:
        effects = true;
        break;
      case Expr::Kind::Filter:
        effects = builtins_.filter_has_effects(e->name);
        break;
      default:
        break;
    }
    auto visit = [&](const ExprPtr& part) {
      effects |= expr(part);
      if (part) nearest = std::min(nearest, part->nearest_read);
    };
    for (const auto& child : e->children) visit(child);
    for (const auto& keyword : e->keywords) visit(keyword.second);
    visit(e->star_args);
    visit(e->star_kwargs);
    e->has_effects = effects;
    e->nearest_read = nearest;
    return effects;
  }

  void body(const Body& statements) {
    for (const auto& s : statements) stmt(*s);
  }

  void macro(MacroNode& m) {
    enter(m.scope);
    m.param_slots.clear();
    for (const auto& param : m.params) m.param_slots.push_back(bind(param.first));
    for (const auto& param : m.params) expr(param.second);
    if (m.uses_varargs) m.varargs_slot = bind(varargs_id_);
    if (m.uses_kwargs) m.kwargs_slot = bind(kwargs_id_);
    if (m.uses_caller) m.caller_slot = bind(caller_id_);
    body(m.body);
    leave();
  }

  // The parser bounds the trees' depth; a thread with a small stack may still not hold it.
  void check_stack(int line) const {
    if (stack_floor_.reached()) throw TemplateError(TemplateError::Kind::Syntax, "template nesting too deep", name_, line);
  }

  void stmt(Stmt& s) {
    check_stack(s.line);
    switch (s.kind) {
      case Stmt::Kind::Output:
      case Stmt::Kind::Break:
      case Stmt::Kind::Continue:
        return;
      case Stmt::Kind::Print:
        expr(s.expr);
        return;
      case Stmt::Kind::If:
        for (const auto& [condition, branch] : s.branches) {
          expr(condition);
          body(branch);
        }
        body(s.else_body);
        return;
      case Stmt::Kind::For:
        // The iterable runs in the enclosing scope; the filter clause and the body in the loop's
        // own, and the else branch in one of its own beside it.
        expr(s.expr);
        enter(s.scope);
        target(s.target);
        s.slot = bind(loop_id_);
        expr(s.condition);
        body(s.body);
        leave();
        if (!collecting_) s.idle = find_idle_exit(s, program_.var_refs);
        enter(s.else_scope);
        body(s.else_body);
        leave();
        return;
      case Stmt::Kind::Set:
        expr(s.expr);
        target(s.target);
        return;
      case Stmt::Kind::SetBlock:
        body(s.body);
        expr(s.expr);
        target(s.target);
        return;
      case Stmt::Kind::Macro:
        s.slot = bind(s.macro->id);
        macro(*s.macro);
        return;
      case Stmt::Kind::CallBlock:
        expr(s.expr);
        macro(*s.macro);
        return;
      case Stmt::Kind::FilterBlock:
        expr(s.expr);
        body(s.body);
        return;
      case Stmt::Kind::With:
        // Every value is computed in the enclosing scope before the block's scope opens.
        for (const auto& assignment : s.assignments) expr(assignment.second);
        enter(s.scope);
        s.assignment_slots.clear();
        for (const auto& assignment : s.assignments) s.assignment_slots.push_back(bind(assignment.first));
        body(s.body);
        leave();
        return;
      case Stmt::Kind::Scope:
        enter(s.scope);
        body(s.body);
        leave();
        return;
    }
  }

  Program& program_;
  const Builtins& builtins_;
  const std::string& name_;
  const StackFloor stack_floor_;
  const std::string* loop_id_;
  const std::string* varargs_id_;
  const std::string* kwargs_id_;
  const std::string* caller_id_;
  bool collecting_ = true;
  std::vector<ScopeLayout*> scopes_;
};

}  // namespace

void resolve_scopes(Program& program, const Builtins& builtins, const std::string& template_name) {
  Resolver(program, builtins, template_name).run();
}

}  // namespace orvane_tavrin::jinja
