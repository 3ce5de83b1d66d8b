#include "jinja/budget.h"

#include "jinja/error.h"

namespace orvane_tavrin::jinja {

namespace {
thread_local RenderBudget* current_budget = nullptr;
}

void RenderBudget::count_current_work(std::uint64_t steps) {
  if (RenderBudget* budget = current_budget) budget->count_work(steps);
}

void RenderBudget::take_current_bytes(std::size_t bytes) {
  if (RenderBudget* budget = current_budget) budget->take_bytes(bytes);
}

RenderBudget::Active::Active(RenderBudget& budget) : previous_(current_budget) { current_budget = &budget; }

RenderBudget::Active::~Active() { current_budget = previous_; }

void RenderBudget::fail_work() { fail("too many loop iterations or calls in one render"); }

void RenderBudget::fail_bytes() { fail("too much data built in one render"); }

}  // namespace orvane_tavrin::jinja
