#include "liquid/render_context.h"

#include "liquid/error.h"
#include "liquid/filters.h"
#include "liquid/numbers.h"

namespace orvane_tavrin::liquid {

namespace {

// The fields both loop drops have: where the iteration at `index` of `length` stands. Nil for any
// other key.
Value position_field(std::string_view key, std::int64_t index, std::int64_t length) {
  if (key == "length") return Value::integer(length);
  if (key == "index") return Value::integer(index + 1);
  if (key == "index0") return Value::integer(index);
  if (key == "rindex") return Value::integer(length - index);
  if (key == "rindex0") return Value::integer(length - index - 1);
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

void TablerowDrop::advance() {
  ++index_;
  if (col_ == cols_) {
    col_ = 1;
    ++row_;
  } else {
    ++col_;
  }
}

const Value* RenderContext::find(std::string_view name, Value& scratch) const {
  for (auto local = locals_.rbegin(); local != locals_.rend(); ++local) {
    if (local->first == name) return &local->second;
  }
  if (!assigned_.empty()) {
    if (auto it = assigned_.find(name); it != assigned_.end()) return &it->second;
  }
  if (!counters_.empty()) {
    if (auto it = counters_.find(name); it != counters_.end()) {
      scratch = Value::integer(it->second);
      return &scratch;
    }
  }
  if (root_.kind() == Value::Kind::Object) return root_.as_object().find(name);
  return nullptr;
}

void RenderContext::assign(const std::string& name, Value value) { assigned_[name] = std::move(value); }

void RenderContext::set_local(std::string_view name, Value value) {
  for (auto local = locals_.begin() + static_cast<std::ptrdiff_t>(scope_starts_.back());
       local != locals_.end(); ++local) {
    if (local->first == name) {
      local->second = std::move(value);
      return;
    }
  }
  locals_.emplace_back(name, std::move(value));
}

std::int64_t& RenderContext::counter(const std::string& name) {
  auto it = counters_.find(name);
  if (it != counters_.end()) return it->second;
  std::int64_t start = 0;
  if (root_.kind() == Value::Kind::Object) {
    if (const Value* v = root_.as_object().find(name); v != nullptr && v->is_number()) {
      const Number n = to_number(*v);
      start = n.is_float ? float_to_int(n.d) : n.i;
    }
  }
  return counters_.emplace(name, start).first->second;
}

void RenderContext::count_iteration() {
  if (++iterations_ > limits_.max_iterations) throw RenderFailure("loop iteration limit exceeded");
}

void RenderContext::count_work(std::uint64_t units) {
  work_ += units;
  if (work_ > limits_.max_work) throw RenderFailure("render work limit exceeded");
}

void FilterArgs::charge(std::uint64_t units) const {
  if (render != nullptr) render->count_work(units);
}

void RenderContext::check_output(std::size_t size) const {
  if (size > limits_.max_output_bytes) throw RenderFailure("output size limit exceeded");
}

}  // namespace orvane_tavrin::liquid
