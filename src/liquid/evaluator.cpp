/*
 * Renders template nodes into an output string and evaluates the expressions they hold. render
 * walks a body and hands each node to render_node, which dispatches on the node's kind and turns
 * any RenderFailure into a LiquidError with that node's line. A Break or Continue Flow returned by
 * a node ends its body at once and climbs to the nearest loop. Expressions yield references either
 * into where a value already lives or into a scratch Value the caller owns, so most reads copy
 * nothing. Work, iterations and output size are reported to the RenderContext as they happen, and
 * loops keep their scope, forloop stack and offsets there.
 */
#include "liquid/evaluator.h"

#include <algorithm>
#include <memory>

#include "liquid/error.h"
#include "liquid/filters.h"
#include "liquid/numbers.h"
#include "liquid/text.h"
#include "liquid/value_ops.h"

namespace orvane_tavrin::liquid {
namespace {

// The items a loop visits after offset and limit, read from the collection on demand: arrays and
// objects (as [key, value] pairs) by index, ranges by arithmetic. A non-empty string is one item
// whatever the offset and limit; other values have none.
class Segment {
 public:
  // Bounds are clamped, not rejected: a negative from counts as 0, a to at or below 0 empties the
  // segment, and both are cut to the collection's size. Example: 5 items with from 2 and to 4 give
  // begin_ 2 and size_ 2; from 7 gives size_ 0.
  Segment(Value collection, std::int64_t from, std::optional<std::int64_t> to)
      : collection_(std::move(collection)) {
    std::uint64_t total = 0;
    switch (collection_.kind()) {
      case Value::Kind::Range:
        total = collection_.as_range().size();
        break;
      case Value::Kind::Array:
        total = collection_.as_array().size();
        break;
      case Value::Kind::Object:
        total = collection_.as_object().size();
        break;
      case Value::Kind::String:
        // begin_ stays 0 here, and at() returns the whole string for every index.
        size_ = collection_.as_string().empty() ? 0 : 1;
        return;
      default:
        return;
    }
    const std::uint64_t start = from < 0 ? 0 : static_cast<std::uint64_t>(from);
    std::uint64_t end = total;
    if (to) end = *to <= 0 ? 0 : std::min<std::uint64_t>(end, static_cast<std::uint64_t>(*to));
    begin_ = std::min(start, total);
    size_ = end > begin_ ? end - begin_ : 0;
  }

  std::uint64_t size() const { return size_; }
  // i must be below size(); it is shifted by begin_ to index the collection.
  Value at(std::uint64_t i) const {
    const std::uint64_t index = begin_ + i;
    switch (collection_.kind()) {
      case Value::Kind::Range:
        return Value::integer(collection_.as_range().at(index));
      case Value::Kind::Array:
        return collection_.as_array()[static_cast<std::size_t>(index)];
      case Value::Kind::Object:
        return entry_pair(collection_.as_object(), static_cast<std::size_t>(index));
      default:
        return collection_;
    }
  }

 private:
  Value collection_;
  std::uint64_t begin_ = 0;
  std::uint64_t size_ = 0;
};

// A computed range bound: nil is 0 and strings give their leading integer; other values must be
// integers.
std::int64_t range_bound(const Value& v) {
  if (v.is_nil()) return 0;
  if (v.kind() == Value::Kind::String) return leading_integer(v.as_string());
  return to_integer(v);
}

// Overflow becomes a RenderFailure, which render_node reports at the line of the node being
// rendered.
std::int64_t checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw RenderFailure("integer overflow");
  return r;
}

// The scope of a loop, removed again however the loop ends.
class ScopeGuard {
 public:
  explicit ScopeGuard(RenderContext& ctx) : ctx_(ctx) { ctx_.push_scope(); }
  ~ScopeGuard() { ctx_.pop_scope(); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  RenderContext& ctx_;
};

// The size, first and last commands. size is nil for any value size_of gives no size for, and any
// name other than size and first is read as last. Objects have a first entry but no last, and an
// empty array gives nil.
Value command(const Value& obj, std::string_view name) {
  if (name == "size") {
    const auto n = size_of(obj);
    return n ? Value::integer(*n) : Value();
  }
  const bool first = name == "first";
  switch (obj.kind()) {
    case Value::Kind::Array:
      if (obj.as_array().empty()) return Value();
      return first ? obj.as_array().front() : obj.as_array().back();
    case Value::Kind::Object:
      return first ? first_entry(obj.as_object()) : Value();
    case Value::Kind::Range:
      return Value::integer(first ? obj.as_range().first : obj.as_range().last);
    case Value::Kind::String: {
      const auto ch = text::char_at(obj.as_string(), first ? 0 : -1);
      return ch ? Value::string(std::string(*ch)) : Value();
    }
    default:
      return Value();
  }
}

// Returned by reference when nothing is found, so the reference stays valid after the call.
const Value kNil;

// `computed` moved into `scratch`. Computed from a value `scratch` may hold, so it replaces that
// value only once it is complete.
const Value* hold(Value computed, Value& scratch) {
  scratch = std::move(computed);
  return &scratch;
}

// The property `key` of `obj`: in place when `obj` holds it, computed into `scratch` for drops and
// built-in properties; nullptr for nil.
const Value* by_key(const Value& obj, const std::string& key, bool is_command, Value& scratch) {
  // A key present in an object wins over a command of the same name; a missing key such as size
  // then falls back to the command. Drop results are always computed and never fall back.
  if (obj.kind() == Value::Kind::Object) {
    if (const Value* v = obj.as_object().find(key)) return v;
  } else if (obj.kind() == Value::Kind::Drop) {
    return hold(obj.as_drop().get(key), scratch);
  }
  return is_command ? hold(command(obj, key), scratch) : nullptr;
}

// Negative indexes count from the end: -1 on three items reaches index 2, while -4 becomes -1 and
// gives nullptr. Only arrays can be indexed.
const Value* by_index(const Value& obj, std::int64_t index) {
  if (obj.kind() != Value::Kind::Array) return nullptr;
  const Array& items = obj.as_array();
  if (index < 0) index += static_cast<std::int64_t>(items.size());
  if (index < 0 || index >= static_cast<std::int64_t>(items.size())) return nullptr;
  return &items[static_cast<std::size_t>(index)];
}

bool contains(const Value& left, const Value& right) {
  // An operand that is not truthy makes the test false. Strings test for a substring of the right
  // side's text, arrays for an equal item, and objects for a string key. Ranges test for a number
  // between the bounds inclusive, so 2.5 is in (1..3).
  if (!left.truthy() || !right.truthy()) return false;
  switch (left.kind()) {
    case Value::Kind::String:
      return left.as_string().find(to_text(right)) != std::string::npos;
    case Value::Kind::Array:
      return std::any_of(left.as_array().begin(), left.as_array().end(),
                         [&](const Value& item) { return equal(item, right); });
    case Value::Kind::Object:
      return right.kind() == Value::Kind::String && left.as_object().find(right.as_string()) != nullptr;
    case Value::Kind::Range: {
      if (!right.is_number()) return false;
      const Number n = to_number(right);
      const RangeValue& r = left.as_range();
      return compare(n, Number::of_int(r.first)) >= 0 && compare(n, Number::of_int(r.last)) <= 0;
    }
    default:
      return false;
  }
}

// Work units of handling a value whose size matters: bytes of a string, items of a collection.
std::uint64_t cost_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String:
      return v.as_string().size();
    case Value::Kind::Array:
      return v.as_array().size() * kItemWork;
    case Value::Kind::Object:
      return v.as_object().size() * kItemWork;
    case Value::Kind::Range:
      // A range counts as at most 2^20 items, however large it is.
      return std::min<std::uint64_t>(v.as_range().size(), std::uint64_t{1} << 20) * kItemWork;
    default:
      return 1;
  }
}

}  // namespace

// Text nodes are emitted here without passing through render_node, so they skip the stack check. A
// RenderFailure raised while emitting them still gets the node's line.
Flow Evaluator::render(const Body& body, std::string& out) {
  for (const auto& node : body.nodes) {
    if (node->kind == NodeKind::Text) {
      try {
        emit(static_cast<const TextNode&>(*node).text, out);
      } catch (const RenderFailure& e) {
        throw LiquidError(ErrorKind::Render, node->line, e.message());
      }
      continue;
    }
    const Flow flow = render_node(*node, out);
    // The first non-Normal flow stops the body and goes to the caller, so nodes after a break or
    // continue are not rendered.
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

// The output is checked at the size it would reach, before the text is appended.
void Evaluator::emit(const std::string& text, std::string& out) {
  ctx_.count_work(text.size());
  ctx_.check_output(out.size() + text.size());
  out += text;
}

Flow Evaluator::render_node(const Node& node, std::string& out) {
  try {
    // Blocks are what nest; a node inside one is rendered a level deeper.
    if (node.kind != NodeKind::Output && node.kind != NodeKind::Assign) ensure_stack_room();
    switch (node.kind) {
      case NodeKind::Text:
        emit(static_cast<const TextNode&>(node).text, out);
        break;
      case NodeKind::Output: {
        Value scratch;
        const Value& value = evaluate(static_cast<const OutputNode&>(node).value, scratch);
        // A string result is emitted straight from where it is held; other values are first turned
        // into text by append_output.
        if (value.kind() == Value::Kind::String) {
          emit(value.as_string(), out);
        } else {
          std::string text;
          append_output(value, text);
          emit(text, out);
        }
        break;
      }
      case NodeKind::Assign: {
        const auto& assign = static_cast<const AssignNode&>(node);
        Value scratch;
        // assign receives the evaluated reference, which may point into scratch; scratch lives
        // until the assignment returns.
        ctx_.assign(assign.slot, evaluate(assign.value, scratch));
        break;
      }
      case NodeKind::Capture:
        return render_capture(static_cast<const CaptureNode&>(node));
      case NodeKind::If:
        return render_if(static_cast<const IfNode&>(node), out);
      case NodeKind::Case:
        return render_case(static_cast<const CaseNode&>(node), out);
      case NodeKind::For:
        return render_for(static_cast<const ForNode&>(node), out);
      case NodeKind::Tablerow:
        return render_tablerow(static_cast<const TablerowNode&>(node), out);
      case NodeKind::Cycle:
        render_cycle(static_cast<const CycleNode&>(node), out);
        break;
      case NodeKind::Increment:
      case NodeKind::Decrement:
        render_counter(static_cast<const CounterNode&>(node), out);
        break;
      case NodeKind::Break:
        return Flow::Break;
      case NodeKind::Continue:
        return Flow::Continue;
      case NodeKind::Ifchanged:
        return render_ifchanged(static_cast<const IfchangedNode&>(node), out);
    }
  } catch (const RenderFailure& e) {
    throw LiquidError(ErrorKind::Render, node.line, e.message());
  }
  return Flow::Normal;
}

Flow Evaluator::render_capture(const CaptureNode& node) {
  std::string captured;
  const Flow flow = render(node.body, captured);
  // The capture is stored even when a break or continue cut the body short, and that flow is
  // passed on to the enclosing loop.
  ctx_.assign(node.slot, Value::string(std::move(captured)));
  return flow;
}

Flow Evaluator::render_if(const IfNode& node, std::string& out) {
  for (const auto& branch : node.branches) {
    bool taken = true;
    // A branch without a condition is always taken, and negate flips the result of the test. Only
    // the first taken branch renders.
    if (branch.condition) taken = test(*branch.condition) != branch.negate;
    if (taken) return render(branch.body, out);
  }
  return Flow::Normal;
}

Flow Evaluator::render_case(const CaseNode& node, std::string& out) {
  Value scratch;
  // A copy: the bodies may assign to what the subject names.
  const Value subject = evaluate(node.subject, scratch);
  // An else block runs only when no when block before it has matched, wherever it stands in the
  // list.
  bool run_else = true;
  for (const auto& block : node.blocks) {
    if (block.is_else) {
      if (run_else) {
        const Flow flow = render(block.body, out);
        if (flow != Flow::Normal) return flow;
      }
      continue;
    }
    for (const auto& value : block.values) {
      // Candidates reuse scratch, which the subject no longer depends on since it was copied.
      const Value& candidate = evaluate(value, scratch);
      ctx_.count_work(cost_of(subject) + cost_of(candidate));
      // Each matching value renders the body again, so a block listing two values equal to the
      // subject renders twice.
      if (!equal(subject, candidate)) continue;
      run_else = false;
      const Flow flow = render(block.body, out);
      if (flow != Flow::Normal) return flow;
    }
  }
  return Flow::Normal;
}

Flow Evaluator::render_for(const ForNode& node, std::string& out) {
  const LoopSpec& spec = node.spec;
  std::int64_t from = 0;
  // offset: continue resumes where the last loop over this name slot stopped, as stored once the
  // segment is built.
  if (spec.offset_continue) {
    from = ctx_.loop_offset(node.name_slot);
  } else if (spec.offset) {
    Value scratch;
    const Value& v = evaluate(*spec.offset, scratch);
    from = v.is_nil() ? 0 : to_integer(v);
  }
  Value scratch;
  // A copy: the body may assign to what the collection names.
  const Value collection = evaluate(spec.collection, scratch);
  std::optional<std::int64_t> to;
  if (spec.limit) {
    const Value& v = evaluate(*spec.limit, scratch);
    // The limit becomes an end index: offset 2 with limit 3 gives to 5. A nil limit leaves the end
    // open.
    if (!v.is_nil()) to = checked_add(to_integer(v), from);
  }
  const Segment segment(collection, from, to);
  // Stored before the body runs, and even when the segment is empty. For example, offset 2 with
  // three items visited stores 5 for the next offset: continue.
  ctx_.loop_offset(node.name_slot) = checked_add(from, static_cast<std::int64_t>(segment.size()));
  // The else body runs in the current scope, with no forloop.
  if (segment.size() == 0) return render(node.else_body, out);

  ScopeGuard scope(ctx_);
  // The enclosing loop's forloop, if there is one, becomes the parent of this one.
  const Value parent = ctx_.loop_stack().empty() ? Value() : ctx_.loop_stack().back();
  auto loop = std::make_shared<ForloopDrop>(node.name, static_cast<std::int64_t>(segment.size()), parent);
  ctx_.loop_stack().push_back(Value::drop(loop));
  // Declared after scope, so on every exit the forloop is popped before the scope is.
  struct PopLoop {
    RenderContext& ctx;
    ~PopLoop() { ctx.loop_stack().pop_back(); }
  } pop{ctx_};
  ctx_.set_local(NameTable::kForloop, ctx_.loop_stack().back());
  const std::uint64_t n = segment.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    ctx_.count_iteration();
    // reversed walks the segment backwards: with n 3, i 0 visits item 2.
    ctx_.set_local(spec.variable_slot, segment.at(node.reversed ? n - 1 - i : i));
    const Flow flow = render(node.body, out);
    // advance also runs after a continue. A break stops the loop and is not passed on, since the
    // loop returns Normal.
    loop->advance();
    if (flow == Flow::Break) break;
  }
  return Flow::Normal;
}

Flow Evaluator::render_tablerow(const TablerowNode& node, std::string& out) {
  const LoopSpec& spec = node.spec;
  Value scratch;
  const Value collection = evaluate(spec.collection, scratch);
  // A nil collection renders nothing at all, not even the row tags.
  if (collection.is_nil()) return Flow::Normal;
  // Offset, limit and cols are read leniently here, unlike in for loops. Without cols, all items
  // share one row.
  const std::int64_t from = spec.offset ? to_integer_lenient(evaluate(*spec.offset, scratch)) : 0;
  std::optional<std::int64_t> to;
  if (spec.limit) to = checked_add(from, to_integer_lenient(evaluate(*spec.limit, scratch)));
  const Segment segment(collection, from, to);
  const auto length = static_cast<std::int64_t>(segment.size());
  const std::int64_t cols = node.cols ? to_integer_lenient(evaluate(*node.cols, scratch)) : length;

  // An empty segment still produces an opening and a closing row.
  emit("<tr class=\"row1\">\n", out);
  {
    ScopeGuard scope(ctx_);
    auto loop = std::make_shared<TablerowDrop>(length, cols);
    ctx_.set_local(NameTable::kTablerowloop, Value::drop(loop));
    for (std::uint64_t i = 0; i < segment.size(); ++i) {
      ctx_.count_iteration();
      ctx_.set_local(spec.variable_slot, segment.at(i));
      emit("<td class=\"col" + format_int(loop->col()) + "\">", out);
      const Flow flow = render(node.body, out);
      emit("</td>", out);
      // On a break, the cell is closed before stopping; a continue is treated like a normal end of
      // the body.
      if (flow == Flow::Break) break;
      // After the last column of a row, unless this is the final item, the row closes and the next
      // one opens. col and row still describe the current cell here, because advance comes after.
      if (loop->col_last() && !loop->last())
        emit("</tr>\n<tr class=\"row" + format_int(loop->row() + 1) + "\">", out);
      loop->advance();
    }
  }
  emit("</tr>\n", out);
  return Flow::Normal;
}

void Evaluator::render_cycle(const CycleNode& node, std::string& out) {
  Value scratch;
  // Named cycles share one position per inspected group value; other cycles are keyed by the
  // node's anonymous_key.
  const std::string key =
      node.group ? "named:" + inspect(evaluate(*node.group, scratch)) : "anonymous:" + node.anonymous_key;
  ctx_.count_work(key.size());
  std::int64_t& iteration = ctx_.cycles()[key];
  std::string text;
  // A position left past the end by a cycle with more values emits nothing and restarts at 0. With
  // two values and position 3, text stays empty and the position becomes 0.
  if (iteration < static_cast<std::int64_t>(node.values.size())) {
    append_output(evaluate(node.values[static_cast<std::size_t>(iteration)], scratch), text);
  }
  ++iteration;
  // With three values, the positions run 0, 1, 2 and back to 0.
  if (iteration >= static_cast<std::int64_t>(node.values.size())) iteration = 0;
  emit(text, out);
}

void Evaluator::render_counter(const CounterNode& node, std::string& out) {
  std::int64_t& value = ctx_.counter(node.name);
  // increment shows the value and then adds one, while decrement subtracts one and then shows it.
  // Starting from 0, they show 0 and -1.
  if (node.kind == NodeKind::Increment) {
    emit(format_int(value), out);
    value = checked_add(value, 1);
  } else {
    value = checked_add(value, -1);
    emit(format_int(value), out);
  }
}

Flow Evaluator::render_ifchanged(const IfchangedNode& node, std::string& out) {
  std::string rendered;
  // The body always renders, so its assignments and counters take effect even when its text is
  // dropped.
  const Flow flow = render(node.body, rendered);
  // One last output is kept for the whole render and shared by every ifchanged node; when there is
  // none yet, the output is emitted.
  auto& last = ctx_.last_ifchanged();
  if (!last || *last != rendered) {
    emit(rendered, out);
    last = std::move(rendered);
  }
  return flow;
}

const Value& Evaluator::evaluate(const Expression& e, Value& scratch) {
  switch (e.kind) {
    case Expression::Kind::Literal:
      return e.literal;
    case Expression::Kind::Variable:
      return lookup(e, scratch);
    case Expression::Kind::Range: {
      ensure_stack_room();
      // Each bound gets its own scratch, leaving the outer scratch free to receive the range.
      Value first_scratch, last_scratch;
      const std::int64_t first = range_bound(evaluate(*e.first, first_scratch));
      const std::int64_t last = range_bound(evaluate(*e.last, last_scratch));
      return *hold(Value::range(first, last), scratch);
    }
  }
  return kNil;
}

const Value& Evaluator::lookup(const Expression& e, Value& scratch) {
  const Value* obj = nullptr;
  // A name computed at render time: anything but a string finds nothing and gives nil.
  if (e.dynamic_name) {
    ensure_stack_room();
    Value name_scratch;
    const Value& name = evaluate(*e.dynamic_name, name_scratch);
    if (name.kind() == Value::Kind::String) obj = ctx_.find(name.as_string(), scratch);
  } else {
    obj = ctx_.find(e.slot, scratch);
  }
  for (const auto& step : e.lookups) {
    if (obj == nullptr || obj->is_nil()) return kNil;
    // Commands on a string do work proportional to its length, counted before they run.
    if (step.command && obj->kind() == Value::Kind::String) ctx_.count_work(obj->as_string().size());
    switch (step.kind) {
      case Lookup::Kind::Key:
        obj = by_key(*obj, step.key, step.command, scratch);
        break;
      case Lookup::Kind::Index:
        obj = by_index(*obj, step.index);
        break;
      case Lookup::Kind::Dynamic: {
        ensure_stack_room();
        // The key gets its own scratch because obj may point into scratch and is read after the
        // key is evaluated.
        Value key_scratch;
        const Value& key = evaluate(*step.expression, key_scratch);
        // Strings select keys without command fallback, integers index arrays, and any other key
        // gives nil.
        if (key.kind() == Value::Kind::String) {
          obj = by_key(*obj, key.as_string(), false, scratch);
        } else if (key.kind() == Value::Kind::Int) {
          obj = by_index(*obj, key.as_int());
        } else {
          obj = nullptr;
        }
        break;
      }
    }
  }
  return obj == nullptr ? kNil : *obj;
}

const Value& Evaluator::evaluate(const FilteredExpression& e, Value& scratch) {
  if (!e.base) return kNil;
  const Value& base = evaluate(*e.base, scratch);
  // Without filters, the base is returned in place; otherwise it is copied so the filters can
  // replace value freely.
  if (e.filters.empty()) return base;
  Value value = base;
  std::vector<const Value*>& args = filter_args_;
  for (const auto& call : e.filters) {
    args.clear();
    // Grown before any pointer is taken, so the addresses pushed into args stay valid for this
    // call. It never shrinks, keeping its buffers for later calls.
    if (filter_arg_scratch_.size() < call.args.size()) filter_arg_scratch_.resize(call.args.size());
    for (std::size_t i = 0; i < call.args.size(); ++i)
      args.push_back(&evaluate(call.args[i], filter_arg_scratch_[i]));
    Value allow_false;
    const Value* keyword = nullptr;
    for (const auto& [name, expr] : call.keyword_args) {
      // Only allow_false is accepted, and only by filters that declare it; if it is repeated, the
      // last one wins.
      if (!call.spec->accepts_allow_false || name != "allow_false") {
        throw RenderFailure("unknown keyword argument '" + name + "' for filter '" +
                            std::string(call.spec->name) + "'");
      }
      Value keyword_scratch;
      allow_false = evaluate(expr, keyword_scratch);
      keyword = &allow_false;
    }
    const auto given = static_cast<int>(args.size());
    // For example, 3 arguments to a filter taking 1 to 2 produce "(given 3, expected 1..2)"; equal
    // bounds show a single number.
    if (given < call.spec->min_args || given > call.spec->max_args) {
      const int expected_min = call.spec->min_args, expected_max = call.spec->max_args;
      throw RenderFailure("wrong number of arguments for filter '" + std::string(call.spec->name) +
                          "' (given " + std::to_string(given) + ", expected " + std::to_string(expected_min) +
                          (expected_max != expected_min ? ".." + std::to_string(expected_max) : "") + ")");
    }
    // Work is counted both on the value going in and on the result.
    ctx_.count_work(cost_of(value));
    value = call.spec->fn(FilterArgs{value, args, keyword, &ctx_});
    ctx_.count_work(cost_of(value));
  }
  // value is a separate copy, so it may replace whatever scratch held, the base included.
  return *hold(std::move(value), scratch);
}

bool Evaluator::test(const Condition& c) {
  // Terms are read left to right, and terms must number one more than joins. Evaluation stops at
  // an or whose left side is true, or at an and whose left side is false, which groups from the
  // right: false and x or true is false.
  for (std::size_t i = 0;; ++i) {
    const bool result = compare(c.terms[i]);
    if (i == c.joins.size()) return result;
    if (c.joins[i] == Condition::Join::Or ? result : !result) return result;
  }
}

bool Evaluator::compare(const Comparison& c) {
  Value left_scratch;
  const Value& left = evaluate(c.left, left_scratch);
  // Without an operator, the left value's truthiness decides.
  if (c.op == CompareOp::None) return left.truthy();
  Value right_scratch;
  const Value& right = evaluate(c.right, right_scratch);
  ctx_.count_work(cost_of(left) + cost_of(right));
  switch (c.op) {
    case CompareOp::Equal:
      return equal(left, right);
    case CompareOp::NotEqual:
      return !equal(left, right);
    case CompareOp::Contains:
      return contains(left, right);
    default:
      break;
  }
  const auto o = order(left, right);
  // Values with no order make every ordering comparison false, >= included.
  if (!o) return false;
  switch (c.op) {
    case CompareOp::Less:
      return *o < 0;
    case CompareOp::LessEqual:
      return *o <= 0;
    case CompareOp::Greater:
      return *o > 0;
    default:
      return *o >= 0;
  }
}

}  // namespace orvane_tavrin::liquid
