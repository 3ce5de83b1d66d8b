#include "jinja/idle_iterations.h"

namespace orvane_tavrin::jinja {
namespace {

class IdleAnalysis {
 public:
  IdleAnalysis(const Stmt& loop, const std::vector<VarRef>& var_refs) : loop_(loop), var_refs_(var_refs) {}

  // Whether `e`, read directly in the loop's body, gives the same value in every iteration until
  // something runs: it reads no variable of the loop's own scope (hops 0: the target, `loop`, what
  // the body sets) and has no effect.
  bool same_every_iteration(const Expr* e) const {
    if (!e) return true;
    switch (e->kind) {
      case Expr::Kind::Call:
        return false;
      case Expr::Kind::Filter:
        if (!e->standard_filter) return false;
        break;
      case Expr::Kind::Name:
        for (std::uint32_t i = 0; i < e->refs.count; ++i) {
          if (var_refs_[e->refs.at + i].hops == 0) return false;
        }
        return true;
      default:
        break;
    }
    for (const auto& child : e->children) {
      if (!same_every_iteration(child.get())) return false;
    }
    for (const auto& keyword : e->keywords) {
      if (!same_every_iteration(keyword.second.get())) return false;
    }
    return same_every_iteration(e->star_args.get()) && same_every_iteration(e->star_kwargs.get());
  }

  // `loop.index`, `loop.index0`, `loop.revindex` or `loop.revindex0` of this loop: an integer from 0
  // to the loop's size, read without fail.
  bool is_counter(const Expr& e) const {
    if (e.kind != Expr::Kind::Getattr || e.children[0]->kind != Expr::Kind::Name) return false;
    const Expr& name = *e.children[0];
    if (name.refs.count == 0) return false;
    const VarRef& innermost = var_refs_[name.refs.at];
    if (innermost.hops != 0 || innermost.slot != loop_.slot) return false;
    switch (e.loop_field) {
      case LoopField::Index:
      case LoopField::Index0:
      case LoopField::Revindex:
      case LoopField::Revindex0:
        return true;
      default:
        return false;
    }
  }

  // An expression that reads only what stays the same and, when false, makes `condition` false:
  // the leftmost operand of an `and` chain. Null when there is none.
  const Expr* false_guard(const Expr& condition) const {
    if (condition.kind != Expr::Kind::And) return nullptr;
    const Expr& left = *condition.children[0];
    return same_every_iteration(&left) ? &left : false_guard(left);
  }

  // Whether a `set` leading the body can be skipped in idle iterations; `*check` tells whether its
  // stored value must be checked with counter_sum_stays_in_range first.
  bool skippable(const Stmt& set, bool* check) const {
    *check = false;
    if (set.kind != Stmt::Kind::Set || !set.target.is_single_name()) return false;
    const Expr& e = *set.expr;
    if (same_every_iteration(&e) || is_counter(e)) return true;
    // An invariant plus or minus a counter fails only by overflow, which the stored value rules out.
    if (e.kind != Expr::Kind::Binary || (e.binary_op != BinaryOp::Add && e.binary_op != BinaryOp::Sub)) return false;
    const Expr& left = *e.children[0];
    const Expr& right = *e.children[1];
    if (!((is_counter(left) && same_every_iteration(&right)) || (same_every_iteration(&left) && is_counter(right)))) return false;
    *check = true;
    return true;
  }

 private:
  const Stmt& loop_;
  const std::vector<VarRef>& var_refs_;
};

}  // namespace

std::uint64_t analyse_idle_iterations(Stmt& loop, const std::vector<VarRef>& var_refs) {
  if (loop.kind != Stmt::Kind::For || loop.recursive || loop.body.empty()) return 0;
  const Stmt& choice = *loop.body.back();
  if (choice.kind != Stmt::Kind::If) return 0;
  const IdleAnalysis analysis(loop, var_refs);
  // Each leading `set` names a variable of its own, so that its stored value is still there to check.
  std::vector<std::uint32_t> targets;
  for (std::size_t i = 0; i + 1 < loop.body.size(); ++i) {
    Stmt& set = *loop.body[i];
    bool check = false;
    if (!analysis.skippable(set, &check)) return 0;
    for (const std::uint32_t slot : targets) {
      if (slot == set.target.slots[0]) return 0;
    }
    targets.push_back(set.target.slots[0]);
    set.idle_needs_small_number = check;
  }
  std::uint64_t idle = 0;
  const std::size_t n = choice.branches.size();
  loop.idle_guards.assign(n, nullptr);
  for (std::size_t k = 0; k <= n && k < 64; ++k) {
    if (k == n) {
      if (choice.else_body.empty()) idle |= std::uint64_t{1} << k;
      break;
    }
    const Expr& condition = *choice.branches[k].first;
    const bool invariant = analysis.same_every_iteration(&condition);
    if (invariant && choice.branches[k].second.empty()) idle |= std::uint64_t{1} << k;
    // The branches after this one are reached only while this condition stays false.
    if (!invariant && !(loop.idle_guards[k] = analysis.false_guard(condition))) break;
  }
  if (idle == 0) loop.idle_guards.clear();
  return idle;
}

}  // namespace orvane_tavrin::jinja
