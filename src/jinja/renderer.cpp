#include "jinja/renderer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "jinja/error.h"
#include "jinja/idle_iterations.h"
#include "jinja/operators.h"

namespace orvane_tavrin::jinja {
namespace {

// A render reserves no more than this for its output up front, whatever the last one wrote.
constexpr std::size_t kMaxReservedOutput = std::size_t{1} << 20;

}  // namespace

Callable::~Callable() = default;

Renderer::Renderer(const Builtins& builtins, const std::string& template_name, const RenderLimits& limits)
    : builtins_(builtins), name_(template_name), limits_(limits), budget_(limits.max_work_steps, limits.max_built_bytes) {}

Renderer::~Renderer() {
  for (auto& frame : captured_) frame->clear();
  for (auto& container : mutated_) {
    if (container.is_list()) {
      container.list_data().items.clear();
    } else if (container.is_map() || container.is_namespace()) {
      container.map_data().entries.clear();
    }
  }
}

void Renderer::note_insertion(const Value& container, const Value& added) {
  switch (added.kind()) {
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Map:
    case Value::Kind::Namespace:
    case Value::Kind::Callable:
    case Value::Kind::Loop:
      if (mutated_ids_.insert(container.identity()).second) mutated_.push_back(container);
      return;
    default:
      return;
  }
}

void Renderer::capture_frame(const Ref<Frame>& frame) {
  if (captured_.empty() || captured_.back() != frame) captured_.push_back(frame);
}

std::string Renderer::render(const Program& program, const json::Json& context, std::span<const BuiltValue> built) {
  if (built.size() > kMaxBuiltValues) throw std::invalid_argument("too many built context values");
  stack_floor_ = StackFloor();
  program_ = &program;
  var_refs_ = program.var_refs.data();
  // Sized up front, so that keeping a frame never allocates (a loop keeps its frame as it unwinds).
  spare_frames_.resize(program.scopes.size());
  const ScopeLayout& top = program.scopes.front();
  frame_ = Frame::make(top, Ref<Frame>());
  if (context.is_object()) {
    // Only the keys the template names can ever be read.
    try {
      std::uint32_t unbuilt = (std::uint32_t{1} << built.size()) - 1;  // by index into `built`
      for (const auto& [key, item] : context.get_ref<const json::Json::object_t&>()) {
        const ContextBuilder* build = nullptr;
        for (std::size_t i = 0; unbuilt >> i != 0; ++i) {
          if ((unbuilt >> i & 1) != 0 && key == built[i].key) {
            build = built[i].build;
            unbuilt &= ~(std::uint32_t{1} << i);
            break;
          }
        }
        const std::string* id = program.find(key);
        if (id == nullptr) continue;
        frame_->set(*top.find(id), build != nullptr ? (*build)(context_) : context_.convert(item));
      }
    } catch (const RenderFailure& f) {
      throw TemplateError(TemplateError::Kind::Render, "context: " + f.message, name_, 0);
    }
  }
  std::string out;
  out.reserve(std::max<std::size_t>(4096, std::min(program.output_size_hint.load(std::memory_order_relaxed), kMaxReservedOutput)));
  out_ = &out;
  exec_body(program.body);
  out_ = nullptr;
  program.output_size_hint.store(out.size(), std::memory_order_relaxed);
  return out;
}

std::string Renderer::describe_scope() {
  MapData seen;
  for (const Frame* f = frame_.get(); f; f = f->parent()) {
    f->for_each([&](const std::string* id, const Value& value) {
      if (!seen.find(*id)) seen.set(budget_, *id, value);
    });
  }
  std::string out;
  Value::map(make_ref<MapData>(std::move(seen))).append_repr(out);
  return out;
}

void Renderer::fail_size() { fail("output too large"); }

void Renderer::write(const Value& v) {
  const std::size_t before = out_->size();
  v.append_str(*out_);
  note_written(out_->size() - before);
}

std::string Renderer::capture(const Body& body) {
  std::string buffer;
  const Restore restore(*this);
  out_ = &buffer;
  out_base_ = 0;
  exec_body(body);
  return buffer;
}

// ---- statements ----

inline std::size_t Renderer::exec_if(const Stmt& s) {
  const std::size_t n = s.branches.size();
  for (std::size_t k = 0; k < n; ++k) {
    const auto& [cond, body] = s.branches[k];
    if (condition_holds(*cond)) {
      if (!body.empty()) exec_body(body);
      return k;
    }
  }
  if (!s.else_body.empty()) exec_body(s.else_body);
  return n;
}

void Renderer::fail_recursion() { fail("maximum recursion depth exceeded"); }

void Renderer::exec_body(const Body& body) {
  check_stack();
  exec_statements(body);
}

inline void Renderer::exec_statements(const Body& body) {
  for (const auto& statement : body) {
    const Stmt& s = *statement;
    // `if` skips exec's dispatch: its conditions report their own failures at their own lines.
    // Prints, most of what bodies hold, skip it too: they report theirs at their own line.
    if (s.kind == Stmt::Kind::If) {
      exec_if(s);
    } else if (s.kind == Stmt::Kind::Print) {
      exec_print(s);
    } else {
      exec(s);
    }
    if (control_ != Control::None) return;
  }
}

// The dispatch stays small, as every statement passes through it; the heavier kinds run apart.
void Renderer::exec(const Stmt& s) {
  try {
    switch (s.kind) {
      case Stmt::Kind::Output:
        out_->append(s.text);
        note_written(s.text.size());
        return;
      case Stmt::Kind::Print:
        exec_print(s);
        return;
      case Stmt::Kind::If:
        exec_if(s);
        return;
      case Stmt::Kind::For:
        exec_for(s);
        return;
      case Stmt::Kind::Set:
        if (s.target.is_single_name()) {
          frame_->set(s.target.slots[0], eval(*s.expr));
        } else {
          assign(s.target, eval(*s.expr));
        }
        return;
      case Stmt::Kind::Break:
        control_ = Control::Break;
        return;
      case Stmt::Kind::Continue:
        control_ = Control::Continue;
        return;
      default:
        exec_block(s);
        return;
    }
  } catch (const RenderFailure& f) {
    throw TemplateError(TemplateError::Kind::Render, f.message, name_, s.line);
  }
}

void Renderer::exec_print(const Stmt& s) try {
  if (s.expr->kind == Expr::Kind::Const && s.expr->value.is_string()) {
    // Constant markup such as `{{- '<|im_end|>\n' }}`, the commonest print in chat templates.
    const std::string& text = s.expr->value.str();
    out_->append(text);
    note_written(text.size());
    return;
  }
  if (s.expr->kind == Expr::Kind::Call && write_macro_call(*s.expr, *out_, out_base_)) return;
  if (s.expr->kind == Expr::Kind::Concat) {
    write_concat(*s.expr);
    return;
  }
  if (s.expr->kind == Expr::Kind::Binary && s.expr->binary_op == BinaryOp::Add) {
    // Text sums are built in the output itself.
    bool wrote = false;
    const std::size_t before = out_->size();
    const Value sum = eval_sum(*s.expr, out_, &wrote);
    if (wrote) {
      note_written(out_->size() - before);
    } else {
      write(sum);
    }
    return;
  }
  Value scratch;
  write(eval_view(*s.expr, scratch));
} catch (const RenderFailure& f) {
  throw TemplateError(TemplateError::Kind::Render, f.message, name_, s.line);
}

// Charged and bounded as when the chain was a string value of its own, then as written. A failure
// ends the render, so a chain left half-written is never seen.
void Renderer::write_concat(const Expr& e) {
  const std::size_t start = out_->size();
  const std::size_t outer_base = out_base_;
  out_base_ = start;
  at_line(e, [&] {
    append_concat(e, *out_, start);
    budget_.take_bytes(out_->size() - start);
  });
  out_base_ = outer_base;
  note_written(out_->size() - start);
}

void Renderer::exec_block(const Stmt& s) {
  switch (s.kind) {
    case Stmt::Kind::SetBlock: {
      Value captured = Value::string(budget_, capture(s.body));
      if (s.expr) captured = eval_filter(*s.expr, &captured);
      assign(s.target, captured);
      return;
    }
    case Stmt::Kind::Macro: {
      auto fn = make_ref<Callable>();
      fn->name = s.macro->name;
      fn->macro = s.macro.get();
      fn->closure = frame_;
      capture_frame(frame_);
      frame_->set(s.slot, Value::callable(std::move(fn)));
      return;
    }
    case Stmt::Kind::CallBlock:
      exec_call_block(s);
      return;
    case Stmt::Kind::FilterBlock: {
      const Value captured = Value::string(budget_, capture(s.body));
      write(eval_filter(*s.expr, &captured));
      return;
    }
    case Stmt::Kind::With:
    case Stmt::Kind::Scope: {
      auto frame = Frame::make(*s.scope, frame_);
      for (size_t i = 0; i < s.assignments.size(); ++i) frame->set(s.assignment_slots[i], eval(*s.assignments[i].second));
      const Restore restore(*this);
      frame_ = std::move(frame);
      exec_body(s.body);
      return;
    }
    default:
      return;
  }
}


bool Renderer::is_global(const Expr& e, std::string_view name) const {
  return e.kind == Expr::Kind::Name && *e.id == name && !find_variable(e.refs);
}

void Renderer::exec_for(const Stmt& s) {
  // `for i in range(...)` counts through the integers without building their list, unless a filter
  // clause or a recursive loop needs one.
  if (!s.condition && !s.recursive && s.expr->kind == Expr::Kind::Call && is_global(*s.expr->children[0], "range")) {
    const Expr& call = *s.expr;
    IntRange bounds;
    {
      const ArgsLease args(*this);
      eval_args(call, 1, *args);
      bounds = at_line(call, [&] {
        count_work(1);
        return range_bounds(*this, *args);
      });
    }
    run_loop(s, Value(), 0, &bounds);
    return;
  }
  const Value iterable = eval(*s.expr);
  run_loop(s, iterable, 0);
}

Value Renderer::run_loop(const Stmt& s, const Value& iterable, int depth0, const IntRange* counting) {
  check_stack();
  if (!counting) {
    if (iterable.is_none()) fail("'NoneType' object is not iterable");
    if (iterable.is_number() || iterable.is_callable()) fail(std::string("'") + iterable.type_name() + "' object is not iterable");
  }
  const Restore restore(*this);
  IterationFrames frames(*this, *s.scope);
  const Ref<LoopState> state = start_loop(s, iterable, depth0, counting, frames);
  const bool completed_any = run_iterations(s, state, frames);
  // What loop.changed() kept may refer to the loop itself.
  state->last_changed = Value();
  if (!completed_any && !s.else_body.empty()) {
    // What the else branch sets stays in it, as with a loop body.
    frame_ = Frame::make(*s.else_scope, frames.outer());
    exec_body(s.else_body);
  }
  return Value();
}

void Renderer::IterationFrames::next(std::uint32_t kept) {
  if (frame_ && frame_->refs <= 2 && r_.frame_ == frame_) {
    frame_->unset_from(kept);
  } else {
    frame_ = r_.open_frame(scope_, outer_);
    r_.frame_ = frame_;
  }
}

Ref<LoopState> Renderer::start_loop(const Stmt& s, const Value& iterable, int depth0, const IntRange* counting,
                                    IterationFrames& frames) {
  // The `if` clause filters before counting, so loop.index and loop.length see only kept items.
  auto state = make_ref<LoopState>();
  if (counting) {
    state->counting = *counting;
  } else if (s.condition) {
    state->items = make_ref<ListData>();
    for (auto& item : iterate(*this, iterable)) {
      count_work(1);
      frames.next(0);
      assign(s.target, item);
      if (truth(*s.condition)) state->items->items.push_back(std::move(item));
    }
    frame_ = frames.outer();
  } else if (iterable.is_list()) {
    state->items = iterable.list_ptr();
  } else {
    state->items = make_ref<ListData>();
    state->items->items = iterate(*this, iterable);
  }
  state->depth0 = depth0;
  if (s.recursive) {
    const Ref<Frame> outer = frames.outer();
    capture_frame(outer);
    auto recurse = make_ref<Callable>();
    recurse->name = "loop";
    recurse->native = [this, &s, outer, depth0](Renderer&, CallArgs& args) -> Value {
      if (args.positional.size() != 1 || !args.keyword.empty()) fail("loop() takes exactly one argument");
      if (call_depth_ + 1 > limits_.max_call_depth) fail_recursion();
      std::string buffer;
      const Restore restore(*this);
      ++call_depth_;
      out_ = &buffer;
      out_base_ = 0;
      frame_ = outer;
      run_loop(s, args.positional[0], depth0 + 1);
      return Value::string(budget_, std::move(buffer));
    };
    state->recurse = std::move(recurse);
  }
  return state;
}

bool Renderer::run_iterations(const Stmt& s, const Ref<LoopState>& loop, IterationFrames& frames) {
  LoopState& state = *loop;
  const Value loop_value = Value::loop(loop);
  bool completed_any = false;
  const bool single_name = s.target.is_single_name();
  std::uint32_t kept = 0;  // slots the target and `loop` take at the start of every iteration
  // Sized afresh each time: the body may append to or pop from the list being iterated.
  for (size_t i = 0; i < state.size(); ++i) {
    count_work(1);
    state.index0 = i;
    frames.next(kept);
    Frame& frame = *frame_;
    if (single_name) {
      frame.set(s.target.slots[0], state.item(i));
    } else {
      assign(s.target, state.item(i));
    }
    if (!frame.holds(s.slot, loop_value)) frame.set(s.slot, loop_value);
    kept = frame.set_count();
    if (s.idle.branches != 0) {
      const std::size_t last = s.body.size() - 1;
      for (std::size_t k = 0; k < last; ++k) exec(*s.body[k]);
      if (later_iterations_idle(s, exec_if(*s.body[last]), state.size())) {
        // Nothing ran, and the iterations left would decide alike: they are only counted.
        count_work(state.size() - i - 1);
        completed_any = true;
        break;
      }
    } else {
      exec_statements(s.body);
    }
    if (control_ == Control::Break) {
      control_ = Control::None;
      break;
    }
    if (control_ == Control::Continue) {
      control_ = Control::None;
      continue;
    }
    completed_any = true;
  }
  frame_ = frames.outer();
  return completed_any;
}

bool Renderer::later_iterations_idle(const Stmt& loop, std::size_t taken, std::size_t loop_size) {
  const IdleExit& idle = loop.idle;
  if (taken >= 64 || ((idle.branches >> taken) & 1) == 0) return false;
  for (const std::uint32_t slot : idle.counter_slots) {
    if (!counter_sum_stays_in_range(*frame_->get(slot), loop_size)) return false;
  }
  // Evaluated once already in this iteration, without effect: evaluating them again gives the same.
  for (std::size_t k = 0; k < taken; ++k) {
    if (idle.guards[k] && truth(*idle.guards[k])) return false;
  }
  return true;
}

void Renderer::assign(const Target& target, const Value& value) {
  if (!target.attribute.empty()) {
    const Value ns = lookup(target.namespace_refs, *target.names[0]);
    if (!ns.is_namespace()) fail("cannot assign attribute on non-namespace object");
    ns.map_data().set(budget_, target.attribute, value);
    note_insertion(ns, value);
    return;
  }
  if (!target.is_tuple) {
    frame_->set(target.slots[0], value);
    return;
  }
  if (value.is_undefined()) fail_undefined(value);
  if (value.is_none() || value.is_number() || value.is_callable()) {
    fail(std::string("cannot unpack non-iterable ") + value.type_name() + " object");
  }
  // Lists and tuples are unpacked in place; anything else is iterated into a list first.
  ValueList iterated;
  if (!value.is_list()) iterated = iterate(*this, value);
  const ValueList& parts = value.is_list() ? value.items() : iterated;
  if (parts.size() > target.names.size()) fail("too many values to unpack (expected " + std::to_string(target.names.size()) + ")");
  if (parts.size() < target.names.size()) {
    fail("not enough values to unpack (expected " + std::to_string(target.names.size()) + ", got " + std::to_string(parts.size()) + ")");
  }
  for (size_t i = 0; i < parts.size(); ++i) frame_->set(target.slots[i], parts[i]);
}

void Renderer::exec_call_block(const Stmt& s) {
  auto caller = make_ref<Callable>();
  caller->name = "caller";
  caller->macro = s.macro.get();
  caller->closure = frame_;
  capture_frame(frame_);
  const Expr& call = *s.expr;
  Value callee = eval(*call.children[0]);
  const ArgsLease args(*this);
  eval_args(call, 1, *args);
  args->keyword.emplace_back("caller", Value::callable(std::move(caller)));
  write(this->call(callee, *args));
}

// ---- calls ----

Value Renderer::call(const Value& callee, CallArgs& args) {
  if (callee.is_undefined()) fail_undefined(callee);
  if (callee.kind() == Value::Kind::Loop && callee.loop_state().recurse) return call(Value::callable(callee.loop_state().recurse), args);
  if (!callee.is_callable()) fail(std::string("'") + callee.type_name() + "' object is not callable");
  count_work(1);
  const Callable& fn = callee.fn();
  if (fn.native) return fn.native(*this, args);
  return call_macro(fn, args);
}

bool Renderer::write_macro_call(const Expr& call, std::string& out, std::size_t base) {
  const Expr& callee = *call.children[0];
  if (callee.kind != Expr::Kind::Name) return false;
  const Value* found = find_variable(callee.refs);
  if (!found || !found->is_callable() || found->fn().native) return false;
  const Value fn = *found;
  call_macro_with(call, fn.fn(), &out, base);
  check_size(out.size() - base);
  return true;
}

Value Renderer::call_macro_with(const Expr& call, const Callable& fn, std::string* direct_out, std::size_t base) {
  const MacroNode& m = *fn.macro;
  const std::size_t given = call.children.size() - 1;
  if (call.keywords.empty() && !call.star_args && !call.star_kwargs && given <= m.params.size() && !m.uses_varargs && !m.uses_kwargs) {
    // Positions only, each with its parameter (most calls): the arguments are evaluated straight
    // into the macro's frame rather than into a list first.
    Ref<Frame> frame = open_frame(*m.scope, fn.closure);
    for (std::size_t i = 0; i < given; ++i) {
      const Expr& arg = *call.children[i + 1];
      const Value* known = known_value(arg);
      frame->set(m.param_slots[i], known ? *known : eval(arg));
    }
    return at_line(call, [&] {
      count_work(1);
      check_macro_call(m, given);
      return run_macro(m, std::move(frame), nullptr, given, direct_out, base);
    });
  }
  const ArgsLease args(*this);
  eval_args(call, 1, *args);
  return at_line(call, [&] {
    count_work(1);
    return call_macro(fn, *args, direct_out, base);
  });
}

// The arguments are moved into the frame: every caller drops them after the call.
Value Renderer::default_arg(const MacroNode& m, std::size_t param) {
  const auto& [name, def] = m.params[param];
  return def ? eval(*def) : Value::undefined("parameter '" + *name + "' was not provided");
}

Ref<Frame> Renderer::open_frame(const ScopeLayout& scope, const Ref<Frame>& parent) {
  const std::uint32_t index = scope.index;
  if (spare_frames_[index]) {
    Ref<Frame> frame = std::move(spare_frames_[index]);
    frame->reopen(parent);
    return frame;
  }
  return Frame::make(scope, parent);
}

void Renderer::retire_frame(Ref<Frame>& frame) {
  // Held elsewhere (by a macro defined in the body, a caller, a loop), the frame must live on as it is.
  if (frame->refs != 1) return;
  const std::uint32_t index = frame->layout().index;
  frame->retire();
  spare_frames_[index] = std::move(frame);
}

void Renderer::bind_defaults(const MacroNode& m, std::size_t from, Frame& frame) {
  for (size_t i = from; i < m.params.size(); ++i) frame.set(m.param_slots[i], default_arg(m, i));
}

void Renderer::bind_macro_args(const MacroNode& m, CallArgs& args, Frame& frame) {
  if (args.keyword.empty() && !m.uses_varargs && !m.uses_kwargs) {
    // Positions only, as most calls are: nothing to match by name, nothing left over.
    const size_t given = std::min(args.positional.size(), m.params.size());
    for (size_t i = 0; i < given; ++i) frame.set(m.param_slots[i], std::move(args.positional[i]));
    bind_defaults(m, given, frame);
    return;
  }
  // Which keyword arguments a parameter took: a word's worth of flags, a vector only past that.
  std::uint64_t used_first = 0;
  std::vector<bool> used_rest;
  if (args.keyword.size() > 64) used_rest.resize(args.keyword.size() - 64, false);
  auto used = [&](size_t k) -> bool { return k < 64 ? ((used_first >> k) & 1) != 0 : used_rest[k - 64]; };
  auto mark_used = [&](size_t k) {
    if (k < 64) {
      used_first |= std::uint64_t{1} << k;
    } else {
      used_rest[k - 64] = true;
    }
  };
  for (size_t i = 0; i < m.params.size(); ++i) {
    const std::string& param = *m.params[i].first;
    Value v;
    bool given = false;
    if (i < args.positional.size()) {
      v = std::move(args.positional[i]);
      given = true;
    }
    // A keyword naming a parameter already given by position is left over, like any unknown
    // keyword: it goes to `kwargs`, or is an error.
    for (size_t k = 0; k < args.keyword.size() && !given; ++k) {
      if (!used(k) && args.keyword[k].first == param) {
        v = std::move(args.keyword[k].second);
        mark_used(k);
        given = true;
      }
    }
    if (!given) v = default_arg(m, i);
    frame.set(m.param_slots[i], std::move(v));
  }
  // Only macros that read `kwargs` get the map; most calls would allocate it for nothing.
  Value kwargs = m.uses_kwargs ? Value::map() : Value();
  for (size_t k = 0; k < args.keyword.size(); ++k) {
    if (used(k)) continue;
    const auto& [key, v] = args.keyword[k];
    if (key == "caller" && m.uses_caller) {
      frame.set(m.caller_slot, v);
    } else if (m.uses_kwargs) {
      kwargs.map_data().set(budget_, Value::string(budget_, key), v);
    } else {
      fail("macro '" + m.name + "' takes no keyword argument '" + key + "'");
    }
  }
  if (m.uses_varargs) {
    ValueList rest;
    for (size_t i = m.params.size(); i < args.positional.size(); ++i) rest.push_back(args.positional[i]);
    frame.set(m.varargs_slot, Value::tuple(budget_, std::move(rest)));
  }
  if (m.uses_kwargs) frame.set(m.kwargs_slot, kwargs);
}

void Renderer::check_macro_call(const MacroNode& m, std::size_t positional) {
  if (call_depth_ + 1 > limits_.max_call_depth) fail_recursion();
  check_stack();
  if (positional > m.params.size() && !m.uses_varargs) {
    fail("macro '" + m.name + "' takes not more than " + std::to_string(m.params.size()) + " argument(s)");
  }
}

Value Renderer::call_macro(const Callable& fn, CallArgs& args, std::string* direct_out, std::size_t base) {
  const MacroNode& m = *fn.macro;
  check_macro_call(m, args.positional.size());
  return run_macro(m, open_frame(*m.scope, fn.closure), &args, 0, direct_out, base);
}

Value Renderer::run_macro(const MacroNode& m, Ref<Frame> frame, CallArgs* args, std::size_t bound, std::string* direct_out,
                          std::size_t base) {
  std::string buffer;
  {
    const Restore restore(*this);
    ++call_depth_;
    // Defaults are evaluated in the macro's own frame: they may read the parameters before them.
    frame_ = std::move(frame);
    out_ = direct_out ? direct_out : &buffer;
    out_base_ = direct_out ? base : 0;
    if (args) {
      bind_macro_args(m, *args, *frame_);
    } else {
      bind_defaults(m, bound, *frame_);
    }
    exec_body(m.body);
    retire_frame(frame_);
  }
  control_ = Control::None;
  return direct_out ? Value() : Value::string(budget_, std::move(buffer));
}

}  // namespace orvane_tavrin::jinja
