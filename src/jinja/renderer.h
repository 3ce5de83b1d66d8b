// Walks the statement tree against a context and writes the output into one buffer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "jinja/ast.h"
#include "jinja/budget.h"
#include "jinja/builtins.h"
#include "jinja/case_cache.h"
#include "jinja/context_values.h"
#include "jinja/error.h"
#include "jinja/frame.h"
#include "jinja/limits.h"
#include "jinja/operators.h"
#include "jinja/stack_floor.h"
#include "jinja/value.h"

namespace orvane_tavrin::jinja {

class Renderer {
 public:
  Renderer(const Builtins& builtins, const std::string& template_name, const RenderLimits& limits);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Renders `program` with the variables of `context` (an object) as the template-level scope.
  // Each of `built` makes the value of the first entry under its key (Template::render).
  std::string render(const Program& program, const json::Json& context, std::span<const BuiltValue> built = {});

  // Services for filters, tests and methods.
  Value call(const Value& callee, CallArgs& args);
  const Builtins& builtins() const { return builtins_; }
  const RenderLimits& limits() const { return limits_; }
  // What this render may still spend; whatever builds or compares values in it charges this.
  RenderBudget& budget() { return budget_; }
  CaseCache& case_cache() { return case_cache_; }
  void count_work(std::uint64_t steps) { budget_.count_work(steps); }
  // Counts reading `v`, when it is text, as work in proportion to its length, as what is done with
  // text takes time in its length. Lists and dicts are counted where they are iterated or compared.
  void count_reading(const Value& v) {
    if (v.is_string()) count_work(v.str().size() / kTextBytesPerStep);
  }
  void count_reading(const Value& subject, const CallArgs& args) {
    count_reading(subject);
    for (const Value& v : args.positional) count_reading(v);
  }
  // Records that `container` was changed to hold `added`: when that can close a reference cycle
  // (the added value holds references itself), the container is emptied when the render ends.
  void note_insertion(const Value& container, const Value& added);
  // The variables visible at this point, innermost scope first, as a Python-style dict text.
  std::string describe_scope();
  void check_size(std::size_t bytes) const {
    if (bytes > limits_.max_output_bytes) fail_size();
  }

 private:
  enum class Control { None, Break, Continue };

  [[noreturn, gnu::noinline]] static void fail_size();

  // Puts back the frame, the output and the call depth when a block, a loop, a macro call or a
  // recursive loop call ends, however it ends.
  class Restore {
   public:
    explicit Restore(Renderer& r) : r_(r), frame_(r.frame_), out_(r.out_), out_base_(r.out_base_), call_depth_(r.call_depth_) {}
    ~Restore() {
      r_.frame_ = std::move(frame_);
      r_.out_ = out_;
      r_.out_base_ = out_base_;
      r_.call_depth_ = call_depth_;
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

   private:
    Renderer& r_;
    Ref<Frame> frame_;
    std::string* out_;
    std::size_t out_base_;
    int call_depth_;
  };

  void exec_body(const Body& body);
  // exec_body's work, inlined where a body runs over and over (a loop's iterations).
  [[gnu::always_inline]] inline void exec_statements(const Body& body);
  void exec(const Stmt& s);
  // Reports its failures at its own line, as exec would.
  [[gnu::noinline]] void exec_print(const Stmt& s);
  // SetBlock, Macro, CallBlock, FilterBlock, With and Scope.
  [[gnu::noinline]] void exec_block(const Stmt& s);
  // Returns the branch taken: its index, or branches.size() for the else branch or none.
  [[gnu::always_inline]] inline std::size_t exec_if(const Stmt& s);
  void exec_for(const Stmt& s);
  // Runs `s` over `iterable`, or over the integers of `counting` when given.
  Value run_loop(const Stmt& s, const Value& iterable, int depth0, const IntRange* counting = nullptr);
  // The frames of a loop's iterations: a fresh one per iteration, reused while it is the current one
  // and nothing (a macro, a caller) holds on to it; a reused frame keeps its first `kept` slots, which
  // the iteration overwrites. The last one is kept for the next run of the loop.
  class IterationFrames {
   public:
    IterationFrames(Renderer& r, const ScopeLayout& scope) : r_(r), scope_(scope), outer_(r.frame_) {}
    ~IterationFrames() {
      if (frame_) r_.retire_frame(frame_);
    }
    IterationFrames(const IterationFrames&) = delete;
    IterationFrames& operator=(const IterationFrames&) = delete;
    // Makes the next iteration's frame the current one.
    void next(std::uint32_t kept);
    const Ref<Frame>& outer() const { return outer_; }

   private:
    Renderer& r_;
    const ScopeLayout& scope_;
    const Ref<Frame> outer_;  // the frame the loop runs in
    Ref<Frame> frame_;
  };
  // What the loop goes over, filtered by its `if` clause, with loop() for a recursive loop.
  Ref<LoopState> start_loop(const Stmt& s, const Value& iterable, int depth0, const IntRange* counting, IterationFrames& frames);
  // Runs the iterations; returns whether any of them ran to its end.
  bool run_iterations(const Stmt& s, const Ref<LoopState>& loop, IterationFrames& frames);
  // Whether `e` names the global function `name`, not shadowed by a variable.
  bool is_global(const Expr& e, std::string_view name) const;
  // After an iteration of `loop` that took branch `taken` of its closing `if`, whether every iteration
  // left would run nothing too (see idle_iterations.h): the branch is idle, the guards of the
  // conditions passed are false, and the values its leading `set`s stored rule out a failure.
  bool later_iterations_idle(const Stmt& loop, std::size_t taken, std::size_t loop_size);
  void exec_set(const Stmt& s);
  void exec_call_block(const Stmt& s);
  void assign(const Target& target, const Value& value);
  std::string capture(const Body& body);

  Value eval(const Expr& e);
  // eval's steps (eval.cpp).
  Value eval_sequence(const Expr& e);
  Value eval_dict(const Expr& e);
  Value eval_test(const Expr& e);
  Value eval_unary(const Expr& e);
  Value eval_binary(const Expr& e);
  Value eval_logic(const Expr& e);
  [[gnu::noinline]] Value eval_concat(const Expr& e);
  // Appends the parts of the `~` chain `e` to `text`, bounded as one value: what `text` holds past
  // `base`.
  void append_concat(const Expr& e, std::string& text, std::size_t base);
  // A printed `~` chain, built in the output itself rather than in a new string value.
  void write_concat(const Expr& e);
  Value eval_conditional(const Expr& e);
  // Whether `e` is true, without building the values that `not`, `and`, `or`, comparisons and
  // attribute reads would return.
  bool truth(const Expr& e);
  // Whether `obj.name` is true, for the Getattr node `e`: an entry is read in place, a missing one
  // is false.
  [[gnu::always_inline]] bool attribute_truth(const Value& obj, const Expr& e, Value& scratch) {
    if (attribute_is_entry(obj, e.attribute)) {
      const Value* v = obj.map_data().find(e.name);
      return v && v->truthy();
    }
    return attribute_of(obj, e, scratch, Miss::Quiet).truthy();
  }
  // truth() for an `if` statement's condition. Its commonest form, `[not] name.field`, is answered
  // here, without a call.
  [[gnu::always_inline]] bool condition_holds(const Expr& e) {
    const bool negated = e.kind == Expr::Kind::Not;
    const Expr& x = negated ? *e.children[0] : e;
    if (x.kind == Expr::Kind::Getattr && x.children[0]->kind == Expr::Kind::Name) {
      if (const Value* obj = find_variable(x.children[0]->refs); obj && attribute_is_entry(*obj, x.attribute)) {
        const Value* v = obj->map_data().find(x.name);
        return (v && v->truthy()) != negated;
      }
    }
    return truth(e);
  }
  // `x.name is defined` (or undefined) asks only whether the read misses, which builds nothing.
  bool attribute_defined(const Expr& attribute);
  bool compare_chain(const Expr& e);
  // Runs `f`, reporting a failure at the line of `e`.
  template <class F>
  auto at_line(const Expr& e, F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (const RenderFailure& failure) {
      throw TemplateError(TemplateError::Kind::Render, failure.message, name_, e.line);
    }
  }
  // For values only read: constants and variables come back by reference (valid until the next
  // statement runs), anything else is evaluated into `scratch`.
  const Value& eval_ref(const Expr& e, Value& scratch) {
    if (e.kind == Expr::Kind::Const) return e.value;
    if (e.kind == Expr::Kind::Name) {
      if (const Value* v = find_variable(e.refs)) return *v;
    }
    scratch = eval(e);
    return scratch;
  }
  // The value of a constant or of a set variable where it stands, else null. Call arguments are
  // mostly these (`replace('&', '&amp;')`, `m(message)`) and are copied without a trip through eval.
  const Value* known_value(const Expr& e) const {
    if (e.kind == Expr::Kind::Const) return &e.value;
    return e.kind == Expr::Kind::Name ? find_variable(e.refs) : nullptr;
  }
  // Like eval_ref, and also reads dict keys, namespace fields and list items in place. The reference
  // stays valid only while what is evaluated meanwhile has no effects (see resolve.h).
  const Value& eval_view(const Expr& e, Value& scratch) {
    if (e.kind == Expr::Kind::Getattr || e.kind == Expr::Kind::Getitem) return eval_lookup_view(e, scratch);
    return eval_ref(e, scratch);
  }
  // `e` read to be held while `later` (null for nothing) is evaluated: in place when that is safe.
  const Value& eval_held(const Expr& e, const Expr* later, Value& scratch) {
    return later && later->has_effects ? eval_ref(e, scratch) : eval_view(e, scratch);
  }
  // Before every level of recursion over the template or the call stack: fails with a render error
  // when the thread's stack cannot hold one more.
  [[gnu::always_inline]] void check_stack() const {
    if (stack_floor_.reached()) [[unlikely]] fail_recursion();
  }
  [[noreturn]] static void fail_recursion();
  // `obj.name` and `obj[key]`, the one place either is read.
  const Value& eval_lookup_view(const Expr& e, Value& scratch);
  // `obj.name` for the Getattr node `e` (read_attribute), failing at its line. Only the computed
  // step can fail, so only it runs apart, under the handler that adds the line.
  [[gnu::always_inline]] const Value& attribute_of(const Value& obj, const Expr& e, Value& scratch, Miss miss = Miss::Described) {
    if (const Value* v = stored_attribute(obj, e.name, e.attribute)) return *v;
    // Loop fields (`loop.first`, `loop.index0`, ...), read in nearly every loop, cannot fail either.
    if (obj.kind() == Value::Kind::Loop && e.attribute.loop_field != LoopField::None) return scratch = loop_field(obj.loop_state(), e.attribute.loop_field);
    return computed_attribute_of(obj, e, scratch, miss);
  }
  [[gnu::noinline]] const Value& computed_attribute_of(const Value& obj, const Expr& e, Value& scratch, Miss miss) {
    return scratch = at_line(e, [&] { return attribute_value(obj, e.name, e.attribute, miss); });
  }
  // With `direct_out`, a sum that is text is appended there rather than returned, and `*wrote` is set.
  Value eval_sum(const Expr& e, std::string* direct_out = nullptr, bool* wrote = nullptr);
  Value eval_call(const Expr& e);
  // `namespace(a=..., ...)`, the commonest global call in chat templates, built in place: the field
  // names are borrowed from the template rather than copied into argument lists and strings.
  Value new_namespace(const Expr& call);
  // Whether `call` passes one to `max_args` arguments, all positional.
  static bool is_plain_call(const Expr& call, std::size_t max_args);
  // `d.get(key)` and `d.get(key, default)`, what templates call most, without an argument list.
  Value eval_dict_get(const Expr& call, const Value& dict);
  Value eval_filter(const Expr& e, const Value* piped);
  // What filter `e` applies to: its subject expression, else `piped` (a filter block's text).
  const Value& filter_subject(const Expr& e, const Value* piped, Value& scratch);
  // Filter `e` applied to `subject`, through its argument list.
  Value apply_filter(const Expr& e, const Value& subject);
  // Filter `e` called on `subject` with its evaluated arguments, failing at its line.
  [[gnu::always_inline]] inline Value run_filter(const Expr& e, const Value& subject, CallArgs& args);
  // A chain of `string` and constant `replace` links, `e` its outermost.
  [[gnu::noinline]] Value eval_text_chain(const Expr& e, const Value* piped);
  // An argument list borrowed from the renderer for one call; the lists are reused by call nesting
  // depth, so that their vectors keep their capacity from call to call.
  class ArgsLease {
   public:
    explicit ArgsLease(Renderer& r)
        : renderer_(r), args_(r.args_in_use_ < r.args_pool_.size() ? *r.args_pool_[r.args_in_use_] : r.add_args()) {
      ++renderer_.args_in_use_;
    }
    ~ArgsLease() {
      args_.positional.clear();
      args_.keyword.clear();
      --renderer_.args_in_use_;
    }
    ArgsLease(const ArgsLease&) = delete;
    ArgsLease& operator=(const ArgsLease&) = delete;
    CallArgs& operator*() const { return args_; }
    CallArgs* operator->() const { return &args_; }

   private:
    Renderer& renderer_;
    CallArgs& args_;
  };
  // A further argument list for the pool, the first time calls nest this deep.
  [[gnu::noinline]] CallArgs& add_args();
  // Evaluates the call arguments of `e` from children[first] on into `args`.
  void eval_args(const Expr& e, size_t first, CallArgs& args);
  // The keyword, `*` and `**` arguments of `e`, which few calls have: kept out of eval_args, so that
  // a call with positions only pays for no more than it uses.
  [[gnu::noinline]] void eval_named_and_spread_args(const Expr& e, CallArgs& args);
  // The variable `refs` points at, or null when none of its slots is set.
  const Value* find_variable(VarRefs refs) const {
    const Frame* f = frame_.get();
    std::uint32_t hops = 0;
    const VarRef* first = var_refs_ + refs.at;
    for (const VarRef* r = first; r != first + refs.count; ++r) {
      const VarRef& ref = *r;
      for (; hops < ref.hops; ++hops) f = f->parent();
      if (const Value* v = f->get(ref.slot)) return v;
    }
    return nullptr;
  }
  // A variable, else a global, else undefined.
  Value lookup(VarRefs refs, const std::string& name) const;
  void capture_frame(const Ref<Frame>& frame);
  // Runs a macro. Its output is returned as a string, or written to `direct_out` when given, bounded
  // as what `direct_out` holds past `base`.
  Value call_macro(const Callable& fn, CallArgs& args, std::string* direct_out = nullptr, std::size_t base = 0);
  // Fails when a call of `m` with `positional` arguments by position would nest too deep or passes
  // more than it takes.
  void check_macro_call(const MacroNode& m, std::size_t positional);
  // Runs `m` in `frame`, a frame opened for it: its parameters bound from `args`, or, without
  // them, its first `bound` set already and the rest to their defaults. Output as for call_macro.
  Value run_macro(const MacroNode& m, Ref<Frame> frame, CallArgs* args, std::size_t bound, std::string* direct_out, std::size_t base);
  // A frame for `scope` under `parent`, for a macro call or a loop: the one the last call or loop
  // of that scope left, when nothing kept that, else a new one.
  Ref<Frame> open_frame(const ScopeLayout& scope, const Ref<Frame>& parent);
  // Keeps `frame`, of a call or loop that just ended, for the next one of its scope, unless something
  // else holds on to it.
  void retire_frame(Ref<Frame>& frame);
  // Sets the parameters of `m` in `frame` from `args`, which it moves from, defaults for those not given.
  void bind_macro_args(const MacroNode& m, CallArgs& args, Frame& frame);
  // Sets the parameters of `m` from `from` on to their defaults.
  void bind_defaults(const MacroNode& m, std::size_t from, Frame& frame);
  // The value of parameter `param` of `m` when a call does not give it: its default, else undefined.
  Value default_arg(const MacroNode& m, std::size_t param);
  // `m(...)` with `m` a macro, printed or joined with `~`, writes the macro's output straight into
  // `out` (bounded as what it holds past `base`); false when the callee is anything else, which the
  // general path then evaluates.
  bool write_macro_call(const Expr& call, std::string& out, std::size_t base);
  // The call `call` of the macro `fn`, its arguments evaluated here; output as for call_macro.
  Value call_macro_with(const Expr& call, const Callable& fn, std::string* direct_out, std::size_t base);
  void write(const Value& v);
  // Counts `bytes` just appended to the output against the render's budget and the output bound.
  void note_written(std::size_t bytes) {
    budget_.take_bytes(bytes);
    check_size(out_->size() - out_base_);
  }

  // First, so that it goes last: the frames and values below may refer to its containers.
  ContextValues context_;
  const Builtins& builtins_;
  const std::string& name_;
  RenderLimits limits_;
  std::string* out_ = nullptr;
  // Where the text being built in *out_ starts: a printed `~` chain is built in the output itself,
  // and what it runs is bounded as if the chain were a value of its own.
  std::size_t out_base_ = 0;
  Ref<Frame> frame_;
  Control control_ = Control::None;
  int call_depth_ = 0;
  RenderBudget budget_;
  StackFloor stack_floor_;  // measured again when a render starts
  const Program* program_ = nullptr;
  const VarRef* var_refs_ = nullptr;  // the program's
  // Frames that macros or recursive loops hold on to; cleared at the end, as a value stored in such a
  // frame can refer back to it.
  std::vector<Ref<Frame>> captured_;
  // Macro and loop frames kept from one call or loop to the next, by the index of their scope: most
  // calls are to the few small macros that escape or quote one value, most loops run once per
  // message, and a kept frame is opened without allocating.
  std::vector<Ref<Frame>, PoolAllocator<Ref<Frame>>> spare_frames_;
  ValueList mutated_;
  std::vector<std::unique_ptr<CallArgs>> args_pool_;
  CaseCache case_cache_;
  std::size_t args_in_use_ = 0;
  std::unordered_set<const void*> mutated_ids_;
};

}  // namespace orvane_tavrin::jinja
