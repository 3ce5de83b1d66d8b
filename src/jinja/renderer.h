// Walks the statement tree against a context and writes the output into one buffer.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "jinja/ast.h"
#include "jinja/builtins.h"
#include "jinja/limits.h"
#include "jinja/value.h"

namespace orvane_tavrin::jinja {

// One variable scope. Loop iterations, macro calls and `with` blocks open a child frame; `if` does not.
// Names are the template's interned identifiers, compared by pointer.
struct Frame : HeapObject {
  Ref<Frame> parent;
  std::vector<std::pair<const std::string*, Value>> vars;

  const Value* find(const std::string* id) const {
    for (const auto& [key, value] : vars) {
      if (key == id) return &value;
    }
    return nullptr;
  }
  void set(const std::string* id, Value value) {
    for (auto& [key, slot] : vars) {
      if (key == id) {
        slot = std::move(value);
        return;
      }
    }
    vars.emplace_back(id, std::move(value));
  }
};

class Renderer {
 public:
  Renderer(const Builtins& builtins, const std::string& template_name, const RenderLimits& limits);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Renders `program` with the variables of `context` (an object) as the template-level scope.
  std::string render(const Program& program, const json::Json& context);

  // Services for filters, tests and methods.
  Value call(const Value& callee, CallArgs& args);
  const Builtins& builtins() const { return builtins_; }
  const RenderLimits& limits() const { return limits_; }
  void count_work(std::uint64_t steps) {
    work_ += steps;
    if (work_ > limits_.max_iterations) fail_too_much_work();
  }
  // Records that `container` was changed to hold `added`: when that can close a reference cycle
  // (the added value holds references itself), the container is emptied when the render ends.
  void note_insertion(const Value& container, const Value& added);
  // The variables visible at this point, innermost scope first, as a Python-style dict text.
  std::string describe_scope() const;
  void check_size(std::size_t bytes) const;

 private:
  enum class Control { None, Break, Continue };

  [[noreturn]] static void fail_too_much_work();

  void exec_body(const Body& body);
  void exec(const Stmt& s);
  void exec_if(const Stmt& s);
  void exec_for(const Stmt& s);
  Value run_loop(const Stmt& s, const Value& iterable, int depth0);
  void exec_set(const Stmt& s);
  void exec_call_block(const Stmt& s);
  void assign(const Target& target, const Value& value);
  std::string capture(const Body& body);

  Value eval(const Expr& e);
  // For values only read: constants and variables come back by reference (valid until the next
  // statement runs), anything else is evaluated into `scratch`.
  const Value& eval_ref(const Expr& e, Value& scratch);
  Value eval_node(const Expr& e);
  Value eval_sum(const Expr& e);
  Value eval_call(const Expr& e);
  Value eval_filter(const Expr& e, const Value* piped);
  CallArgs eval_args(const Expr& e, size_t first);
  Value lookup(const std::string* id) const;
  void capture_frame(const Ref<Frame>& frame);
  Value call_macro(const Callable& fn, CallArgs& args);
  void write(const Value& v);

  const Builtins& builtins_;
  const std::string& name_;
  RenderLimits limits_;
  std::string* out_ = nullptr;
  Ref<Frame> frame_;
  Control control_ = Control::None;
  int call_depth_ = 0;
  std::uint64_t work_ = 0;
  const char* stack_base_ = nullptr;
  const Program* program_ = nullptr;
  const std::string* loop_id_ = nullptr;
  const std::string* varargs_id_ = nullptr;
  const std::string* kwargs_id_ = nullptr;
  const std::string* caller_id_ = nullptr;
  // Frames that macros or recursive loops hold on to; cleared at the end, as a value stored in such a
  // frame can refer back to it.
  std::vector<Ref<Frame>> captured_;
  std::vector<Value> mutated_;
  std::unordered_set<const void*> mutated_ids_;
};

}  // namespace orvane_tavrin::jinja
