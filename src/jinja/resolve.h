// Gives every scope of a parsed template its slots, and every variable read and write the slots it
// uses, so that a render finds variables without comparing names.
#pragma once

#include "jinja/ast.h"

namespace orvane_tavrin::jinja {

void resolve_scopes(Program& program);

}  // namespace orvane_tavrin::jinja
