// Finds loops whose iterations can turn idle for good, a client of the resolver's effects pass.
// Templates without `break` scan a list with a flag:
// `{% for m in ms %}{% if not ns.found %}...{% endif %}{% endfor %}`. Once an iteration runs nothing,
// it changed nothing; if its conditions read only what stays the same between iterations (no
// variable of the loop's own scope: its target, `loop`, what the body sets) and have no effects,
// every later iteration decides the same way and runs nothing either, so the loop may stop there.
//
// The body may begin with `set`s of the iteration's own variables, as long as running them in later
// iterations could change nothing: their values are dropped with the iteration, so only a failure
// could show, and none can come (see IdleExit::counter_slots).
#pragma once

#include <cstdint>
#include <vector>

#include "jinja/ast.h"

namespace orvane_tavrin::jinja {

// For a resolved `for` statement `loop` whose body is zero or more `set`s followed by an `if`, when
// its iterations may turn idle for good; an empty IdleExit (branches == 0) for any other loop. Its
// target must be one name, as unpacking a later item could fail. `var_refs` is the program's list.
IdleExit find_idle_exit(const Stmt& loop, const std::vector<VarRef>& var_refs);

// Whether the value a leading `set` listed in IdleExit::counter_slots stored cannot lead to a failure
// in later iterations: it is an invariant plus or minus a loop counter, which stays in range when the
// value is a float or an integer far from the limits and the loop is not huge.
inline bool counter_sum_stays_in_range(const Value& stored, std::size_t loop_size) {
  constexpr std::int64_t kFar = std::int64_t{1} << 62;
  if (loop_size >= (std::size_t{1} << 32)) return false;
  if (stored.is_float()) return true;
  return stored.is_int() && stored.as_int() > -kFar && stored.as_int() < kFar;
}

}  // namespace orvane_tavrin::jinja
