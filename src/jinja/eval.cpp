// Expression evaluation of the Renderer.
#include <utility>

#include "jinja/error.h"
#include "jinja/operators.h"
#include "jinja/renderer.h"

namespace orvane_tavrin::jinja {

Value Renderer::lookup(VarRefs refs, const std::string& name) const {
  if (const Value* v = find_variable(refs)) return *v;
  Value global = lookup_global(name);
  if (!global.is_undefined()) return global;
  return Value::undefined("'" + name + "' is undefined");
}

bool Renderer::truth(const Expr& e) {
  check_stack();
  switch (e.kind) {
    case Expr::Kind::Not:
      return !truth(*e.children[0]);
    case Expr::Kind::And:
      return truth(*e.children[0]) && truth(*e.children[1]);
    case Expr::Kind::Or:
      return truth(*e.children[0]) || truth(*e.children[1]);
    case Expr::Kind::Compare:
      return at_line(e, [&] { return compare_chain(e); });
    case Expr::Kind::Getattr: {
      Value scratch;
      return attribute_truth(eval_view(*e.children[0], scratch), e, scratch);
    }
    case Expr::Kind::Name: {
      // An unset name (an option the context leaves out) is false without wording why it is undefined.
      if (const Value* v = find_variable(e.refs)) return v->truthy();
      return lookup_global(*e.id).truthy();
    }
    default: {
      Value scratch;
      return eval_view(e, scratch).truthy();
    }
  }
}

namespace {

// The item `obj[key]` holds, read in place: a dict entry or a list item in range.
const Value* stored_item(RenderBudget& budget, const Value& obj, const Value& key) {
  if (obj.is_map()) return obj.map_data().find(budget, key);
  if (obj.is_list() && (key.is_int() || key.is_bool())) {
    const auto& items = obj.items();
    std::int64_t i = key.as_int();
    if (i < 0) i += static_cast<std::int64_t>(items.size());
    if (i >= 0 && i < static_cast<std::int64_t>(items.size())) return &items[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

}  // namespace

const Value& Renderer::eval_lookup_view(const Expr& e, Value& scratch) {
  check_stack();
  const Value& obj = e.kind == Expr::Kind::Getitem ? eval_held(*e.children[0], e.children[1].get(), scratch) : eval_view(*e.children[0], scratch);
  if (e.kind == Expr::Kind::Getattr) return attribute_of(obj, e, scratch);
  // `obj` may live in `scratch`: each result is complete before scratch is overwritten.
  const Expr& key_expr = *e.children[1];
  if (key_expr.kind == Expr::Kind::Slice) {
    auto part = [&](size_t i) { return key_expr.children[i] ? eval(*key_expr.children[i]) : Value::none(); };
    const Value start = part(0), stop = part(1), step = part(2);
    count_reading(obj);
    return scratch = at_line(e, [&] { return slice(budget_, obj, start, stop, step); });
  }
  Value key_scratch;
  const Value& key = eval_ref(key_expr, key_scratch);
  count_reading(obj);
  count_reading(key);
  if (const Value* v = stored_item(budget_, obj, key)) return *v;
  return scratch = at_line(e, [&] { return get_item(budget_, obj, key); });
}

CallArgs& Renderer::add_args() { return *args_pool_.emplace_back(std::make_unique<CallArgs>()); }

void Renderer::eval_args(const Expr& e, size_t first, CallArgs& args) {
  // The leased lists keep their capacity, so the reserve call is rarely needed.
  if (e.children.size() > first && args.positional.capacity() < e.children.size() - first) args.positional.reserve(e.children.size() - first);
  for (size_t i = first; i < e.children.size(); ++i) {
    const Expr& arg = *e.children[i];
    if (const Value* known = known_value(arg)) {
      args.positional.push_back(*known);
    } else {
      args.positional.push_back(eval(arg));
    }
  }
  if (!e.keywords.empty() || e.star_args || e.star_kwargs) eval_named_and_spread_args(e, args);
}

void Renderer::eval_named_and_spread_args(const Expr& e, CallArgs& args) {
  if (!e.keywords.empty()) {
    args.keyword.reserve(e.keywords.size());
    for (const auto& [key, expr] : e.keywords) args.keyword.emplace_back(key, eval(*expr));
  }
  if (e.star_args) {
    for (auto& v : iterate(*this, eval(*e.star_args))) args.positional.push_back(std::move(v));
  }
  if (e.star_kwargs) {
    const Value kw = eval(*e.star_kwargs);
    if (!kw.is_map()) fail("argument after ** must be a mapping");
    for (const auto& [key, v] : kw.map_data().entries) args.keyword.emplace_back(key.to_str(), v);
  }
}

namespace {

// A link of an escaping chain (`x|string|replace(a, b)|replace(c, d)`), which may leave its text as it is.
bool is_text_link(const Expr& e) { return e.kind == Expr::Kind::Filter && (e.text_replace || e.text_string); }

}  // namespace

inline const Value& Renderer::filter_subject(const Expr& e, const Value* piped, Value& scratch) {
  const Expr* inner = e.children[0].get();
  if (!inner) return *piped;
  if (inner->kind == Expr::Kind::Filter && piped) return scratch = eval_filter(*inner, piped);
  return eval_ref(*inner, scratch);
}

inline Value Renderer::apply_filter(const Expr& e, const Value& subject) {
  if (e.children.size() == 1 && e.keywords.empty() && !e.star_args && !e.star_kwargs) {
    // No arguments (`|lower`, `|tojson`, `|length`): an empty list of its own, without a lease.
    CallArgs none;
    return run_filter(e, subject, none);
  }
  const ArgsLease args(*this);
  eval_args(e, 1, *args);
  return run_filter(e, subject, *args);
}

inline Value Renderer::run_filter(const Expr& e, const Value& subject, CallArgs& args) {
  count_reading(subject, args);
  try {
    return (*e.filter)(*this, subject, args);
  } catch (const RenderFailure& f) {
    throw TemplateError(TemplateError::Kind::Render, f.message, name_, e.line);
  }
}

Value Renderer::eval_filter(const Expr& e, const Value* piped) {
  check_stack();
  if (is_text_link(e)) return eval_text_chain(e, piped);
  Value scratch;
  return apply_filter(e, filter_subject(e, piped, scratch));
}

// The chain of text links that ends in `e` runs link by link on one text, in a loop rather than a
// call per link; a link that leaves the text as it is makes no new value. Every link reads and
// charges as the filter it stands for would.
Value Renderer::eval_text_chain(const Expr& e, const Value* piped) {
  constexpr size_t kMaxLinks = 16;
  const Expr* links[kMaxLinks];  // outermost first
  size_t count = 0;
  links[count++] = &e;
  while (count < kMaxLinks) {
    const Expr* inner = links[count - 1]->children[0].get();
    if (!inner || !is_text_link(*inner)) break;
    links[count++] = inner;
  }
  Value scratch;
  const Value* subject = &filter_subject(*links[count - 1], piped, scratch);
  Value made;  // what the last link that made a new value made
  for (size_t i = count; i-- > 0;) {
    const Expr& link = *links[i];
    const Value& text = *subject;
    if (link.text_string && text.is_string()) {
      count_reading(text);
      continue;
    }
    if (link.text_replace && text.is_string() && !text.is_safe()) {
      // Read as the general path reads them: the subject, then each argument.
      const Value& from = link.children[1]->value;
      const Value& to = link.children[2]->value;
      count_reading(text);
      count_reading(from);
      count_reading(to);
      // replaced_if_found in two steps, without its call: most links find nothing.
      const std::string& s = text.str();
      const std::size_t first = at_line(link, [&] { return first_to_replace(budget_, s, from.str()); });
      if (first == std::string::npos) continue;  // the text as it is
      made = at_line(link, [&] { return replaced_from(*this, s, from.str(), to.str(), first); });
    } else {
      Value next = apply_filter(link, text);
      made = std::move(next);
    }
    subject = &made;
  }
  if (subject == &made) return made;
  return *subject;
}

Value Renderer::eval_call(const Expr& e) {
  const Expr& callee = *e.children[0];
  if (e.children.size() == 1 && !e.star_args && !e.star_kwargs && is_global(callee, "namespace")) return new_namespace(e);
  if (callee.kind == Expr::Kind::Getattr) {
    Value scratch;
    const Value& obj = eval_ref(*callee.children[0], scratch);
    const ArgsLease args(*this);
    if (callee.attribute.is_method_of(obj.kind())) {
      if (callee.attribute.method == Method::Get && is_plain_call(e, 2)) return eval_dict_get(e, obj);
      // A method is called on `obj` itself, without building the bound method.
      eval_args(e, 1, *args);
      count_work(1);
      count_reading(obj, *args);
      return invoke_method(*this, obj, callee.attribute.method, *args);
    }
    // A copy: evaluating the arguments may change what holds it.
    const Value fn = attribute_of(obj, callee, scratch);
    eval_args(e, 1, *args);
    return call(fn, *args);
  }
  const Value fn = eval(callee);
  if (fn.is_callable() && !fn.fn().native) return call_macro_with(e, fn.fn(), nullptr, 0);
  const ArgsLease args(*this);
  eval_args(e, 1, *args);
  return call(fn, *args);
}

bool Renderer::is_plain_call(const Expr& call, std::size_t max_args) {
  const std::size_t args = call.children.size() - 1;
  return args >= 1 && args <= max_args && call.keywords.empty() && !call.star_args && !call.star_kwargs;
}

Value Renderer::eval_dict_get(const Expr& call, const Value& dict) {
  Value key_scratch;
  const Value& key = eval_ref(*call.children[1], key_scratch);
  const Value fallback = call.children.size() == 3 ? eval(*call.children[2]) : Value();
  // Charged as any method call is: a step, and the reading of the dict and the arguments.
  count_work(1);
  count_reading(dict);
  count_reading(key);
  count_reading(fallback);
  return dict_get(budget_, dict.map_data(), key, fallback);
}

Value Renderer::new_namespace(const Expr& call) {
  auto fields = make_ref<MapData>();
  fields->entries.reserve(call.keywords.size());
  for (const auto& [key, value] : call.keywords) fields->set(budget_, Value::borrowed_string(key), eval(*value));
  count_work(1);
  return Value::namespace_object(std::move(fields));
}

bool Renderer::compare_chain(const Expr& e) {
  if (e.compare_ops.size() == 1) {
    // One comparison, nearly always: no chain to walk.
    Value left_scratch, right_scratch;
    const Expr& right_expr = *e.children[1];
    const CompareOp op = e.compare_ops[0];
    if (right_expr.kind == Expr::Kind::Const && right_expr.value.is_string() && (op == CompareOp::Eq || op == CompareOp::Ne)) {
      // Against constant text (`role == 'user'`), the commonest test in chat templates.
      const Value& left = eval_view(*e.children[0], left_scratch);
      const std::string& right = right_expr.value.str();
      count_reading(left);
      count_work(right.size() / kTextBytesPerStep);
      if (!left.is_string()) return compare(budget_, op, left, right_expr.value);
      const std::string& text = left.str();
      return (text.size() == right.size() && encoding::same_bytes(text, right)) == (op == CompareOp::Eq);
    }
    const Value& left = eval_held(*e.children[0], &right_expr, left_scratch);
    const Value& right = eval_view(right_expr, right_scratch);
    count_reading(left);
    count_reading(right);
    return compare(budget_, e.compare_ops[0], left, right);
  }
  Value scratch[2];
  auto operand = [&](size_t i, Value& slot) -> const Value& {
    return eval_held(*e.children[i], i + 1 < e.children.size() ? e.children[i + 1].get() : nullptr, slot);
  };
  const Value* left = &operand(0, scratch[0]);
  for (size_t i = 0; i < e.compare_ops.size(); ++i) {
    Value& slot = scratch[(i + 1) % 2];
    const Value* right = &operand(i + 1, slot);
    count_reading(*left);
    count_reading(*right);
    if (!compare(budget_, e.compare_ops[i], *left, *right)) return false;
    left = right;
  }
  return true;
}

// `a + b + c ...` parses as ((a + b) + c) ...; while the running sum is text, each further string is
// appended to one buffer instead of copying every partial sum. Operands are still evaluated left to
// right, one at a time, and any other pair goes through binary_op, failing at the line of its node.
Value Renderer::eval_sum(const Expr& e, std::string* direct_out, bool* wrote) {
  constexpr size_t kMaxFlattened = 16;
  const Expr* nodes[kMaxFlattened];  // the Add nodes, outermost first
  size_t count = 0;
  const Expr* first = &e;
  while (first->kind == Expr::Kind::Binary && first->binary_op == BinaryOp::Add && count < kMaxFlattened) {
    nodes[count++] = first;
    first = first->children[0].get();
  }

  Value sum = eval(*first);
  std::string local;
  std::string& text = direct_out ? *direct_out : local;
  const size_t start = text.size();
  bool building = false;  // the sum so far is text[start..], not `sum`
  for (size_t i = count; i-- > 0;) {
    const Expr& node = *nodes[i];
    Value scratch;
    // Used before anything else is evaluated, so dict entries and fields are read in place.
    const Value& next = eval_view(*node.children[1], scratch);
    try {
      if (next.is_string() && (building || sum.is_string())) {
        const size_t head_size = building ? text.size() - start : sum.str().size();
        if (head_size + next.str().size() > limits_.max_output_bytes) fail("result too large");
        if (!building) {
          if (!direct_out) text.reserve(head_size + next.str().size());
          text += sum.str();
          building = true;
        }
        text += next.str();
        continue;
      }
      if (building) {
        sum = Value::string(budget_, text.substr(start));
        text.resize(start);
        building = false;
      }
      sum = binary_op(budget_, BinaryOp::Add, sum, next, limits_.max_output_bytes);
    } catch (const RenderFailure& f) {
      throw TemplateError(TemplateError::Kind::Render, f.message, name_, node.line);
    }
  }
  if (!building) return sum;
  if (direct_out) {
    *wrote = true;
    return Value();
  }
  return Value::string(budget_, std::move(local));
}

bool Renderer::attribute_defined(const Expr& attribute) {
  Value scratch;
  const Value& obj = eval_view(*attribute.children[0], scratch);
  return !attribute_of(obj, attribute, scratch, Miss::Quiet).is_undefined();
}

// The steps of eval, a kind of expression or a group of kinds each. They run under eval's handler,
// which adds the line; defined inline, as each is used only by eval.

// `[a, b]`, `(a, b)`.
inline Value Renderer::eval_sequence(const Expr& e) {
  ValueList items;
  items.reserve(e.children.size());
  for (const auto& c : e.children) items.push_back(eval(*c));
  return e.kind == Expr::Kind::List ? Value::list(budget_, std::move(items)) : Value::tuple(budget_, std::move(items));
}

// `{k: v, ...}`.
inline Value Renderer::eval_dict(const Expr& e) {
  Value m = Value::map();
  for (size_t i = 0; i + 1 < e.children.size(); i += 2) {
    Value key = eval(*e.children[i]);
    if (key.is_list() && key.kind() == Value::Kind::List) fail("unhashable type: 'list'");
    if (key.is_map()) fail("unhashable type: 'dict'");
    m.map_data().set(budget_, key, eval(*e.children[i + 1]));
  }
  return m;
}

// `x is name(args)`.
inline Value Renderer::eval_test(const Expr& e) {
  if (e.defined_test != DefinedTest::None && e.children.size() == 1 && e.children[0]->kind == Expr::Kind::Getattr) {
    return Value::boolean(attribute_defined(*e.children[0]) == (e.defined_test == DefinedTest::Defined));
  }
  Value scratch;
  const Value& subject = eval_ref(*e.children[0], scratch);
  if (e.children.size() == 1 && e.keywords.empty() && !e.star_args && !e.star_kwargs) {
    // `x is string`, `x is none`: no arguments to lease a list for.
    CallArgs none;
    count_reading(subject);
    return Value::boolean((*e.test)(*this, subject, none));
  }
  const ArgsLease args(*this);
  eval_args(e, 1, *args);
  count_reading(subject, *args);
  return Value::boolean((*e.test)(*this, subject, *args));
}

// `-x`, `+x`, `not x`.
inline Value Renderer::eval_unary(const Expr& e) {
  if (e.kind == Expr::Kind::Not) return Value::boolean(!truth(*e.children[0]));
  Value v = eval(*e.children[0]);
  if (e.kind == Expr::Kind::Neg) return negate(v);
  if (v.is_undefined()) fail_undefined(v);
  if (!v.is_number()) fail(std::string("bad operand type for unary +: '") + v.type_name() + "'");
  return v.is_bool() ? Value::integer(v.as_int()) : v;
}

// Arithmetic; sums go through eval_sum.
inline Value Renderer::eval_binary(const Expr& e) {
  if (e.binary_op == BinaryOp::Add) return eval_sum(e);
  Value left, right;
  const Value& a = eval_ref(*e.children[0], left);
  const Value& b = eval_ref(*e.children[1], right);
  count_reading(a);
  count_reading(b);
  return binary_op(budget_, e.binary_op, a, b, limits_.max_output_bytes);
}

// `a and b`, `a or b`: the operand that decides, as Python returns it.
inline Value Renderer::eval_logic(const Expr& e) {
  Value left = eval(*e.children[0]);
  const bool decided = left.truthy() == (e.kind == Expr::Kind::Or);
  return decided ? left : eval(*e.children[1]);
}

// `a ~ b ~ ...`. A macro's output goes straight into the text.
void Renderer::append_concat(const Expr& e, std::string& text, std::size_t base) {
  for (const auto& c : e.children) {
    if (c->kind == Expr::Kind::Call && write_macro_call(*c, text, base)) continue;
    Value scratch;
    eval_ref(*c, scratch).append_str(text);
    check_size(text.size() - base);
  }
}

Value Renderer::eval_concat(const Expr& e) {
  std::string text;
  append_concat(e, text, 0);
  return Value::string(budget_, std::move(text));
}

// `a if cond else b`.
inline Value Renderer::eval_conditional(const Expr& e) {
  if (truth(*e.children[0])) return eval(*e.children[1]);
  return e.children[2] ? eval(*e.children[2]) : Value::undefined("the inline if-expression evaluated to false and no else section was defined");
}

// Errors are wrapped here, once, with the line of the innermost failing node.
Value Renderer::eval(const Expr& e) try {
  check_stack();
  switch (e.kind) {
    case Expr::Kind::Const: return e.value;
    case Expr::Kind::Name: return lookup(e.refs, *e.id);
    case Expr::Kind::List:
    case Expr::Kind::Tuple: return eval_sequence(e);
    case Expr::Kind::Dict: return eval_dict(e);
    case Expr::Kind::Getattr:
    case Expr::Kind::Getitem: {
      Value scratch;
      return eval_lookup_view(e, scratch);
    }
    case Expr::Kind::Slice: fail("slice outside of a subscript");
    case Expr::Kind::Call: return eval_call(e);
    case Expr::Kind::Filter: return eval_filter(e, nullptr);
    case Expr::Kind::Test: return eval_test(e);
    case Expr::Kind::Neg:
    case Expr::Kind::Pos:
    case Expr::Kind::Not: return eval_unary(e);
    case Expr::Kind::Binary: return eval_binary(e);
    case Expr::Kind::And:
    case Expr::Kind::Or: return eval_logic(e);
    case Expr::Kind::Compare: return Value::boolean(compare_chain(e));
    case Expr::Kind::Concat: return eval_concat(e);
    case Expr::Kind::Cond: return eval_conditional(e);
  }
  return Value();
} catch (const RenderFailure& f) {
  throw TemplateError(TemplateError::Kind::Render, f.message, name_, e.line);
}

}  // namespace orvane_tavrin::jinja
