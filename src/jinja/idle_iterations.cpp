#include "jinja/idle_iterations.h"

namespace orvane_tavrin::jinja {
namespace {

// Whether `e`, read directly in a loop's body, gives the same value in every iteration until
// something runs: it reads no variable of the loop's own scope (hops 0: the target, `loop`, what the
// body sets) and calls nothing.
bool same_every_iteration(const Expr* e, const std::vector<VarRef>& var_refs) {
  if (!e) return true;
  switch (e->kind) {
    case Expr::Kind::Call:
    case Expr::Kind::Filter:
      return false;
    case Expr::Kind::Name:
      for (std::uint32_t i = 0; i < e->refs.count; ++i) {
        if (var_refs[e->refs.at + i].hops == 0) return false;
      }
      return true;
    default:
      break;
  }
  for (const auto& child : e->children) {
    if (!same_every_iteration(child.get(), var_refs)) return false;
  }
  for (const auto& keyword : e->keywords) {
    if (!same_every_iteration(keyword.second.get(), var_refs)) return false;
  }
  return same_every_iteration(e->star_args.get(), var_refs) && same_every_iteration(e->star_kwargs.get(), var_refs);
}

}  // namespace

std::uint64_t idle_branches(const Stmt& loop, const std::vector<VarRef>& var_refs) {
  if (loop.kind != Stmt::Kind::For || loop.recursive || loop.body.size() != 1) return 0;
  const Stmt& choice = *loop.body[0];
  if (choice.kind != Stmt::Kind::If) return 0;
  std::uint64_t idle = 0;
  const std::size_t n = choice.branches.size();
  for (std::size_t k = 0; k <= n && k < 64; ++k) {
    if (k < n && !same_every_iteration(choice.branches[k].first.get(), var_refs)) break;
    const Body& taken = k < n ? choice.branches[k].second : choice.else_body;
    if (taken.empty()) idle |= std::uint64_t{1} << k;
  }
  return idle;
}

}  // namespace orvane_tavrin::jinja
