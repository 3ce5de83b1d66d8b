// Finds loops whose iterations can turn idle for good. Templates without `break` scan a list with a
// flag: `{% for m in ms %}{% if not ns.found %}...{% endif %}{% endfor %}`. Once an iteration runs
// nothing and its conditions read nothing the iteration changes, every later iteration would decide
// the same way and run nothing either, so the loop may stop there.
#pragma once

#include <cstdint>
#include <vector>

#include "jinja/ast.h"

namespace orvane_tavrin::jinja {

// For a resolved `for` statement whose body is a single `if`: bit k is set when taking branch k
// (k == branches.size() for the else branch, or no branch) makes an iteration idle. That needs the
// branch's body to be empty and every condition up to it to read only what the loop does not set,
// through nothing that can call out (no calls, no filters, which callers may add). 0 for any other
// loop, or when no branch qualifies. `var_refs` is the program's list.
std::uint64_t idle_branches(const Stmt& loop, const std::vector<VarRef>& var_refs);

}  // namespace orvane_tavrin::jinja
