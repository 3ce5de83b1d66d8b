#include "jinja/idle_iterations.h"

#include <algorithm>

namespace orvane_tavrin::jinja {
namespace {

// Whether `e`, sitting directly in the loop's body, gives the same value in every iteration until
// something runs: the resolver found no effects in it and no read of the loop's own scope.
bool same_every_iteration(const Expr& e) { return !e.has_effects && e.nearest_read > 0; }

// `loop.index`, `loop.index0`, `loop.revindex` or `loop.revindex0` of `loop` itself: an integer from
// 0 to the loop's size, read without fail.
bool is_counter(const Expr& e, const Stmt& loop, const std::vector<VarRef>& var_refs) {
  if (e.kind != Expr::Kind::Getattr || e.children[0]->kind != Expr::Kind::Name) return false;
  const Expr& name = *e.children[0];
  if (name.refs.count == 0) return false;
  const VarRef& innermost = var_refs[name.refs.at];
  if (innermost.hops != 0 || innermost.slot != loop.slot) return false;
  switch (e.attribute.loop_field) {
    case LoopField::Index:
    case LoopField::Index0:
    case LoopField::Revindex:
    case LoopField::Revindex0:
      return true;
    default:
      return false;
  }
}

// An operand that stays the same and, when false, makes `condition` false: the leftmost operand of
// an `and` chain, evaluated first. Null when there is none.
const Expr* false_guard(const Expr& condition) {
  if (condition.kind != Expr::Kind::And) return nullptr;
  const Expr& left = *condition.children[0];
  return same_every_iteration(left) ? &left : false_guard(left);
}

enum class SetRerun { Harmless, CheckCounterSum, Unsafe };

// What running the leading `set` again in a later iteration may do. An invariant value, or a counter,
// cannot fail; an invariant plus or minus a counter fails only by overflow, which the value it stored
// must rule out.
SetRerun rerun_of(const Stmt& set, const Stmt& loop, const std::vector<VarRef>& var_refs) {
  if (set.kind != Stmt::Kind::Set || !set.target.is_single_name()) return SetRerun::Unsafe;
  const Expr& e = *set.expr;
  if (same_every_iteration(e) || is_counter(e, loop, var_refs)) return SetRerun::Harmless;
  if (e.kind != Expr::Kind::Binary || (e.binary_op != BinaryOp::Add && e.binary_op != BinaryOp::Sub)) return SetRerun::Unsafe;
  const Expr& left = *e.children[0];
  const Expr& right = *e.children[1];
  const bool counter_sum = (is_counter(left, loop, var_refs) && same_every_iteration(right)) ||
                           (same_every_iteration(left) && is_counter(right, loop, var_refs));
  return counter_sum ? SetRerun::CheckCounterSum : SetRerun::Unsafe;
}

}  // namespace

IdleExit find_idle_exit(const Stmt& loop, const std::vector<VarRef>& var_refs) {
  IdleExit exit;
  if (loop.kind != Stmt::Kind::For || loop.recursive || !loop.target.is_single_name() || loop.body.empty()) return exit;
  const Stmt& choice = *loop.body.back();
  if (choice.kind != Stmt::Kind::If) return exit;
  // Each leading `set` names a variable of its own, so that the value checked is the one it stored.
  std::vector<std::uint32_t> targets;
  for (std::size_t i = 0; i + 1 < loop.body.size(); ++i) {
    const Stmt& set = *loop.body[i];
    const SetRerun rerun = rerun_of(set, loop, var_refs);
    if (rerun == SetRerun::Unsafe) return exit;
    const std::uint32_t slot = set.target.slots[0];
    if (std::find(targets.begin(), targets.end(), slot) != targets.end()) return exit;
    targets.push_back(slot);
    if (rerun == SetRerun::CheckCounterSum) exit.counter_slots.push_back(slot);
  }
  const std::size_t n = choice.branches.size();
  exit.guards.assign(n, nullptr);
  for (std::size_t k = 0; k <= n && k < 64; ++k) {
    if (k == n) {
      if (choice.else_body.empty()) exit.branches |= std::uint64_t{1} << k;
      break;
    }
    const Expr& condition = *choice.branches[k].first;
    const bool invariant = same_every_iteration(condition);
    if (invariant && choice.branches[k].second.empty()) exit.branches |= std::uint64_t{1} << k;
    // The branches after this one are reached again only while this condition stays false.
    if (!invariant && !(exit.guards[k] = false_guard(condition))) break;
  }
  if (exit.branches == 0) exit = IdleExit();
  return exit;
}

}  // namespace orvane_tavrin::jinja
