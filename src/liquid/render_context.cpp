/*
 * Holds a render's variable state and the fields of the forloop and tablerowloop drops. Variables
 * are looked up by slot in this order: the innermost loop-local binding, then a top-level
 * assignment, then a counter of the same name, then the caller's root object. Root lookups are
 * cached per slot the first time. Locals share one stack: each records its slot and the local it
 * shadows, and pop_scope unwinds to the last scope start, restoring each slot's previous binding.
 * Counters are kept by name and start from the root's number of that name.
 */
#include "liquid/render_context.h"

#include "liquid/error.h"
#include "liquid/filters.h"
#include "liquid/numbers.h"

namespace orvane_tavrin::liquid {

namespace {

// Marks a slot whose value in the caller's data has not been looked up yet.
const Value kUnresolved;

// The fields both loop drops have: where the iteration at `index` of `length` stands. Nil for any
// other key.
Value position_field(std::string_view key, std::int64_t index, std::int64_t length) {
  if (key == "length") return Value::integer(length);
  if (key == "index") return Value::integer(index + 1);
  if (key == "index0") return Value::integer(index);
  if (key == "rindex") return Value::integer(length - index);
  if (key == "rindex0") return Value::integer(length - index - 1);
  // index is zero-based: with length 3, index 0 gives index 1, rindex 3, rindex0 2 and first true.
  if (key == "first") return Value::boolean(index == 0);
  if (key == "last") return Value::boolean(index == length - 1);
  return Value();
}

}  // namespace

Value ForloopDrop::get(std::string_view key) const {
  if (key == "name") return Value::string(std::string(name_));
  if (key == "parentloop") return parent_;
  return position_field(key, index_, length_);
}

Value TablerowDrop::get(std::string_view key) const {
  if (key == "col") return Value::integer(col_);
  if (key == "col0") return Value::integer(col_ - 1);
  if (key == "col_first") return Value::boolean(col_ == 1);
  if (key == "col_last") return Value::boolean(col_last());
  if (key == "row") return Value::integer(row_);
  return position_field(key, index_, length_);
}

// Columns wrap after cols_: with cols_ 3, col goes 1, 2, 3, then back to 1 as row advances.
void TablerowDrop::advance() {
  ++index_;
  if (col_ == cols_) {
    col_ = 1;
    ++row_;
  } else {
    ++col_;
  }
}

// Every per-slot array is sized by the name table, and every root value starts unresolved.
RenderContext::RenderContext(Value root, const RenderLimits& limits, const NameTable& names)
    : root_(std::move(root)),
      limits_(limits),
      names_(names),
      innermost_local_(names.size(), kNone),
      assigned_(names.size()),
      root_values_(names.size(), &kUnresolved),
      loop_offsets_(names.size(), 0) {}

const Value* RenderContext::find(int slot, Value& scratch) const {
  const auto index = static_cast<std::size_t>(slot);
  if (innermost_local_[index] != kNone) return &locals_[innermost_local_[index]].value;
  if (assigned_[index].set) return &assigned_[index].value;
  // Counters are checked before the root cache, so a counter created later hides a root value of
  // the same name.
  if (!counters_.empty()) {
    if (auto it = counters_.find(names_.name(slot)); it != counters_.end()) {
      scratch = Value::integer(it->second);
      return &scratch;
    }
  }
  // Each slot queries the root at most once; a missing name caches nullptr and keeps returning it.
  if (root_values_[index] == &kUnresolved) {
    root_values_[index] =
        root_.kind() == Value::Kind::Object ? root_.as_object().find(names_.name(slot)) : nullptr;
  }
  return root_values_[index];
}

const Value* RenderContext::find(std::string_view name, Value& scratch) const {
  // Every name the template assigns or loops with has a slot; others can only be counters or the
  // caller's.
  if (const int slot = names_.slot_of(name); slot >= 0) return find(slot, scratch);
  // Names without a slot cannot be locals or assignments, because those arrays are indexed only by
  // slot.
  if (!counters_.empty()) {
    if (auto it = counters_.find(name); it != counters_.end()) {
      scratch = Value::integer(it->second);
      return &scratch;
    }
  }
  return root_.kind() == Value::Kind::Object ? root_.as_object().find(name) : nullptr;
}

void RenderContext::assign(int slot, Value value) {
  Assigned& assigned = assigned_[static_cast<std::size_t>(slot)];
  assigned.value = std::move(value);
  assigned.set = true;
}

void RenderContext::set_local(int slot, Value value) {
  std::size_t& innermost = innermost_local_[static_cast<std::size_t>(slot)];
  // A slot already bound in the current scope is overwritten in place; otherwise a new local is
  // pushed that records what it shadows. At least one scope must have been pushed.
  if (innermost != kNone && innermost >= scope_starts_.back()) {
    locals_[innermost].value = std::move(value);
    return;
  }
  locals_.push_back(Local{slot, innermost, std::move(value)});
  innermost = locals_.size() - 1;
}

void RenderContext::pop_scope() {
  const std::size_t start = scope_starts_.back();
  scope_starts_.pop_back();
  while (locals_.size() > start) {
    // Each popped local restores the binding it shadowed, or kNone.
    innermost_local_[static_cast<std::size_t>(locals_.back().slot)] = locals_.back().shadowed;
    locals_.pop_back();
  }
}

std::int64_t& RenderContext::counter(const std::string& name) {
  auto it = counters_.find(name);
  if (it != counters_.end()) return it->second;
  std::int64_t start = 0;
  if (root_.kind() == Value::Kind::Object) {
    // The first use starts from the root's numeric value of that name, so a root value of 5 starts
    // the counter at 5. Non-numeric values start at 0, and a float start goes through
    // float_to_int, which raises when out of range.
    if (const Value* v = root_.as_object().find(name); v != nullptr && v->is_number()) {
      const Number n = to_number(*v);
      start = n.is_float ? float_to_int(n.d) : n.i;
    }
  }
  // Later calls return the same map entry, and callers update it through the reference.
  return counters_.emplace(name, start).first->second;
}

void RenderContext::fail(const char* message) { throw RenderFailure(message); }

void FilterArgs::charge(std::uint64_t units) const {
  // Without a render, the charge is dropped.
  if (render != nullptr) render->count_work(units);
}

}  // namespace orvane_tavrin::liquid
