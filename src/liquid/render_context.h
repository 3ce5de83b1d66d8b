// The state of one render: variables in their scopes, the counters, cycles, loop offsets and
// ifchanged memory that tags keep, and the budget that bounds the render.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "liquid/name_slots.h"
#include "liquid/render_limits.h"
#include "liquid/value.h"

namespace orvane_tavrin::liquid {

// `forloop`: the state of the innermost for loop, updated as it advances. `name` is the template's,
// which outlives the render.
class ForloopDrop : public Drop {
 public:
  ForloopDrop(std::string_view name, std::int64_t length, Value parent)
      : name_(name), length_(length), parent_(std::move(parent)) {}
  Value get(std::string_view key) const override;
  void advance() { ++index_; }

 private:
  std::string_view name_;
  std::int64_t length_;
  std::int64_t index_ = 0;
  Value parent_;
};

// `tablerowloop`: the state of a tablerow loop.
class TablerowDrop : public Drop {
 public:
  TablerowDrop(std::int64_t length, std::int64_t cols) : length_(length), cols_(cols) {}
  Value get(std::string_view key) const override;
  void advance();
  std::int64_t col() const { return col_; }
  std::int64_t row() const { return row_; }
  bool col_last() const { return col_ == cols_; }
  bool last() const { return index_ == length_ - 1; }

 private:
  std::int64_t length_;
  std::int64_t cols_;
  std::int64_t index_ = 0;
  std::int64_t row_ = 1;
  std::int64_t col_ = 1;
};

class RenderContext {
 public:
  // `names`: the slots of the template being rendered.
  RenderContext(Value root, const RenderLimits& limits, const NameTable& names);

  // Innermost loop scope first, then assigned variables, then counters, then the caller's data: a
  // pointer into the render's own state or the caller's data (valid until the next assignment), or
  // to `scratch` holding a counter's value; nullptr when no variable has the name.
  const Value* find(int slot, Value& scratch) const;
  // The same for a name computed while rendering.
  const Value* find(std::string_view name, Value& scratch) const;
  void assign(int slot, Value value);

  // A loop scope holding the loop variable and the loop's drop.
  void push_scope() { scope_starts_.push_back(locals_.size()); }
  void pop_scope();
  void set_local(int slot, Value value);

  // Counters of increment and decrement; they start from the caller's value of the same name.
  std::int64_t& counter(const std::string& name);

  std::unordered_map<std::string, std::int64_t>& cycles() { return cycles_; }
  // Where the next loop of the name in `slot` continues (`offset: continue`); 0 at first.
  std::int64_t& loop_offset(int slot) { return loop_offsets_[static_cast<std::size_t>(slot)]; }
  std::optional<std::string>& last_ifchanged() { return last_ifchanged_; }
  // The forloop drops of the loops being rendered, innermost last (parentloop).
  std::vector<Value>& loop_stack() { return loop_stack_; }

  const RenderLimits& limits() const { return limits_; }
  // Each raises once its limit is passed; checked inline, as every output and filter counts.
  void count_iteration() {
    if (++iterations_ > limits_.max_iterations) fail("loop iteration limit exceeded");
  }
  void count_work(std::uint64_t units) {
    work_ += units;
    if (work_ > limits_.max_work) fail("render work limit exceeded");
  }
  void check_output(std::size_t size) const {
    if (size > limits_.max_output_bytes) fail("output size limit exceeded");
  }

 private:
  Value root_;
  const RenderLimits& limits_;
  struct Local {
    int slot;
    std::size_t shadowed;  // the entry of the same slot in an outer scope, or kNone
    Value value;
  };
  struct Assigned {
    bool set = false;
    Value value;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  [[noreturn]] static void fail(const char* message);

  const NameTable& names_;
  // The variables of every open loop scope, innermost last; each scope starts at its entry in
  // scope_starts_. One buffer for all, so that entering a loop allocates nothing.
  std::vector<Local> locals_;
  std::vector<std::size_t> scope_starts_;
  std::vector<std::size_t> innermost_local_;  // by slot: the entry of locals_, or kNone
  std::vector<Assigned> assigned_;            // by slot
  // By slot: the caller's value (nullptr: none), looked up on first use; kUnresolved until then.
  mutable std::vector<const Value*> root_values_;
  std::unordered_map<std::string, std::int64_t, StringHash, std::equal_to<>> counters_;
  std::unordered_map<std::string, std::int64_t> cycles_;
  std::vector<std::int64_t> loop_offsets_;  // by slot of the loop's name
  std::optional<std::string> last_ifchanged_;
  std::vector<Value> loop_stack_;
  std::uint64_t iterations_ = 0;
  std::uint64_t work_ = 0;
};

}  // namespace orvane_tavrin::liquid
