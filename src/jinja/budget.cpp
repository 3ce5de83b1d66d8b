/*
 * Reports an exhausted RenderBudget by throwing a RenderFailure through fail, which ends the
 * render.
 */
#include "jinja/budget.h"

#include "jinja/error.h"

namespace orvane_tavrin::jinja {

void RenderBudget::fail_work() { fail("too many loop iterations or calls in one render"); }

void RenderBudget::fail_bytes() { fail("too much data built in one render"); }

}  // namespace orvane_tavrin::jinja
