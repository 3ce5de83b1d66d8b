// Gives every scope of a parsed template its slots, and every variable read and write the slots it
// uses, so that a render finds variables without comparing names. The same walk settles what each
// attribute and test name means, which expressions have effects and the nearest scope each reads,
// and, from these facts alone, which loops may stop once their iterations turn idle
// (idle_iterations.h).
//
// Effects: only a call (a macro, a method, a global) or a filter that may call back into the template
// (Builtins::filter_has_effects) can change a container. The renderer reads dict entries, namespace
// fields and list items in place, by reference, and holds such a reference only while it evaluates
// expressions without effects; anything else is copied first.
#pragma once

#include <string>

#include "jinja/ast.h"
#include "jinja/builtins.h"

namespace orvane_tavrin::jinja {

// Fails with "template nesting too deep" when the calling thread's stack cannot hold the walk.
void resolve_scopes(Program& program, const Builtins& builtins, const std::string& template_name);

}  // namespace orvane_tavrin::jinja
