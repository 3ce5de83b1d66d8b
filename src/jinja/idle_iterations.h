// Finds loops whose iterations can turn idle for good. Templates without `break` scan a list with a
// flag: `{% for m in ms %}{% if not ns.found %}...{% endif %}{% endfor %}`. Once an iteration runs
// nothing and its conditions read nothing the iteration changes, every later iteration would decide
// the same way and run nothing either, so the loop may stop there.
//
// The body may begin with `set`s of the iteration's own variables, as long as skipping them in later
// iterations changes nothing: their values are dropped with the iteration, so only a failure could
// show, and none can come (see idle_needs_small_number).
#pragma once

#include <cstdint>
#include <vector>

#include "jinja/ast.h"

namespace orvane_tavrin::jinja {

// Analyses a resolved `for` statement `loop` whose body is zero or more `set`s followed by an `if`,
// and returns its idle branches: bit k is set when taking branch k of the `if` (k == branches.size()
// for the else branch, or no branch) can leave an iteration idle for good. That needs the branch's
// body to be empty, its condition to read only what the loop does not set, through nothing that can
// have an effect (calls, filters an environment added), and every condition before it to stay false:
// either it reads only such things as well, or it is `guard and ...` with such a guard, which must
// then be false. The guards go to loop.idle_guards, one per condition (null where none is needed).
// Returns 0 for any other loop, or when no branch qualifies. Also marks the leading `set`s that need
// idle_needs_small_number checked. `var_refs` is the program's list.
std::uint64_t analyse_idle_iterations(Stmt& loop, const std::vector<VarRef>& var_refs);

// Whether the value a leading `set` marked idle_needs_small_number stored cannot lead to a failure in
// later iterations: it is an invariant plus or minus a loop counter, which stays in range when the
// value is a float or an integer far from the limits and the loop is not huge.
inline bool counter_sum_stays_in_range(const Value& stored, std::size_t loop_size) {
  constexpr std::int64_t kFar = std::int64_t{1} << 62;
  if (loop_size >= (std::size_t{1} << 32)) return false;
  if (stored.is_float()) return true;
  return stored.is_int() && stored.as_int() > -kFar && stored.as_int() < kFar;
}

}  // namespace orvane_tavrin::jinja
