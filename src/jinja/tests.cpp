// The standard tests, one function each, and the table that names them.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "jinja/builtins.h"
#include "jinja/error.h"
#include "jinja/operators.h"
#include "jinja/renderer.h"
#include "jinja/text_case.h"

namespace orvane_tavrin::jinja {
namespace {

using Args = CallArgs;

// Returns the first positional argument, or else the first keyword argument, so `x is
// divisibleby(n=3)` works as well as `divisibleby(3)`. With neither kind of argument it reports an
// error naming the test.
const Value& arg0(const Args& args, const char* test) {
  if (args.positional.empty()) {
    if (!args.keyword.empty()) return args.keyword[0].second;
    fail(std::string("test '") + test + "' needs an argument");
  }
  return args.positional[0];
}

bool t_defined(Renderer&, const Value& v, Args&) { return !v.is_undefined(); }
bool t_undefined(Renderer&, const Value& v, Args&) { return v.is_undefined(); }
bool t_none(Renderer&, const Value& v, Args&) { return v.is_none(); }
bool t_safe(Renderer&, const Value& v, Args&) { return v.is_string() && v.is_safe(); }
bool t_boolean(Renderer&, const Value& v, Args&) { return v.is_bool(); }
bool t_true(Renderer&, const Value& v, Args&) { return v.is_bool() && v.as_bool(); }
bool t_false(Renderer&, const Value& v, Args&) { return v.is_bool() && !v.as_bool(); }
bool t_number(Renderer&, const Value& v, Args&) { return v.is_number(); }
// A wide unsigned value is a whole number kept as a float only for arithmetic's sake.
bool t_integer(Renderer&, const Value& v, Args&) { return v.is_int() || v.is_wide_unsigned(); }
bool t_float(Renderer&, const Value& v, Args&) { return v.is_float() && !v.is_wide_unsigned(); }
bool t_string(Renderer&, const Value& v, Args&) { return v.is_string(); }
bool t_mapping(Renderer&, const Value& v, Args&) { return v.is_map(); }
bool t_callable(Renderer&, const Value& v, Args&) { return v.is_callable(); }

// Undefined counts as a sequence and as iterable: it has a length and iterates as empty.
bool t_sequence(Renderer&, const Value& v, Args&) {
  return v.is_undefined() || v.is_string() || v.is_list() || v.is_map();
}
bool t_iterable(Renderer&, const Value& v, Args&) {
  return v.is_undefined() || v.is_string() || v.is_list() || v.is_map();
}

std::int64_t integer_of(const Value& v, const char* test) {
  // An undefined value reports its own error through fail_undefined before any number is read from
  // it.
  if (v.is_undefined()) fail_undefined(v);
  if (v.is_int() || v.is_bool()) return v.as_int();
  if (v.is_float()) return static_cast<std::int64_t>(std::fmod(v.as_double(), 2.0));
  fail(std::string("test '") + test + "' needs a number, not " + v.type_name());
}

bool t_odd(Renderer&, const Value& v, Args&) {
  // Floats are tested on their remainder, so 3.0 is odd and 2.5 is neither odd nor even. The fabs
  // takes in negative values: fmod(-3.0, 2.0) is -1.0.
  if (v.is_float()) return std::fabs(std::fmod(v.as_double(), 2.0)) == 1.0;
  return integer_of(v, "odd") % 2 != 0;
}
bool t_even(Renderer&, const Value& v, Args&) {
  if (v.is_float()) return std::fmod(v.as_double(), 2.0) == 0.0;
  return integer_of(v, "even") % 2 == 0;
}

// Any float on either side turns the test into a float remainder: 6.0 by 3 is true, 7.5 by 2.5 is
// true.
bool t_divisibleby(Renderer&, const Value& v, Args& args) {
  const Value& n = arg0(args, "divisibleby");
  if (!v.is_number() || !n.is_number()) {
    if (v.is_undefined()) fail_undefined(v);
    fail("divisibleby needs numbers");
  }
  if (v.is_float() || n.is_float()) {
    if (n.as_double() == 0) fail("float modulo");
    return std::fmod(v.as_double(), n.as_double()) == 0.0;
  }
  if (n.as_int() == 0) fail("integer division or modulo by zero");
  // Every integer divides by -1, and the remainder of the lowest int64 by -1 would overflow, so
  // that case never reaches the % operator.
  if (n.as_int() == -1) return true;
  return v.as_int() % n.as_int() == 0;
}

// The text of `v`: a string is read in place, as a test of a long text must not copy it each time.
const std::string& text_of(const Value& v, std::string& scratch) {
  if (v.is_string()) return v.str();
  scratch = v.to_str();
  return scratch;
}

bool t_lower(Renderer&, const Value& v, Args&) {
  std::string scratch;
  return has_only_case(text_of(v, scratch), false);
}
bool t_upper(Renderer&, const Value& v, Args&) {
  std::string scratch;
  return has_only_case(text_of(v, scratch), true);
}

bool t_startingwith(Renderer&, const Value& v, Args& args) {
  std::string scratch, prefix_scratch;
  const std::string& s = text_of(v, scratch);
  const std::string& prefix = text_of(arg0(args, "startingwith"), prefix_scratch);
  // compare clips the substring at the end of `s`, so a prefix longer than the text gives a
  // nonzero result, and an empty prefix matches any text.
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool t_endingwith(Renderer&, const Value& v, Args& args) {
  std::string scratch, suffix_scratch;
  const std::string& s = text_of(v, scratch);
  const std::string& suffix = text_of(arg0(args, "endingwith"), suffix_scratch);
  // The size check comes first because s.size() - suffix.size() would wrap around when the suffix
  // is longer.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Identity: scalars by value (as Python's small singletons behave), containers by object.
bool t_sameas(Renderer& r, const Value& v, Args& args) {
  const Value& other = arg0(args, "sameas");
  // Values of different kinds are never the same, so 1 is not sameas 1.0 even though they are
  // equal.
  if (v.kind() != other.kind()) return false;
  switch (v.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None:
      return true;
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::Float:
      return v.equals(r.budget(), other);
    default:
      return v.identity() == other.identity();
  }
}

bool t_eq(Renderer& r, const Value& v, Args& args) { return compare(r.budget(), CompareOp::Eq, v, arg0(args, "eq")); }
bool t_ne(Renderer& r, const Value& v, Args& args) { return compare(r.budget(), CompareOp::Ne, v, arg0(args, "ne")); }
bool t_lt(Renderer& r, const Value& v, Args& args) { return compare(r.budget(), CompareOp::Lt, v, arg0(args, "lt")); }
bool t_le(Renderer& r, const Value& v, Args& args) { return compare(r.budget(), CompareOp::Le, v, arg0(args, "le")); }
bool t_gt(Renderer& r, const Value& v, Args& args) { return compare(r.budget(), CompareOp::Gt, v, arg0(args, "gt")); }
bool t_ge(Renderer& r, const Value& v, Args& args) { return compare(r.budget(), CompareOp::Ge, v, arg0(args, "ge")); }
// The order of the arguments is swapped: the test's argument is the container and the tested value
// is what is looked for in it, as in `x is in [1, 2]`.
bool t_in(Renderer& r, const Value& v, Args& args) { return contains(r.budget(), arg0(args, "in"), v); }

// True only for a string that names a filter registered in the renderer's builtins; a test of any
// other value is false.
bool t_filter(Renderer& r, const Value& v, Args&) { return v.is_string() && r.builtins().filter(v.str()) != nullptr; }
bool t_test(Renderer& r, const Value& v, Args&) { return v.is_string() && r.builtins().test(v.str()) != nullptr; }

}  // namespace

// Chained assignments register one function under several names, such as `eq`, `equalto` and `==`.
// A later assignment to a name already in the table replaces the earlier one.
void add_standard_tests(Builtins& b) {
  auto& t = b.tests;
  t["undefined"] = t_undefined;
  t["defined"] = t_defined;
  t["none"] = t_none;
  t["safe"] = t["escaped"] = t_safe;
  t["boolean"] = t_boolean;
  t["odd"] = t_odd;
  t["even"] = t_even;
  t["divisibleby"] = t_divisibleby;
  t["number"] = t_number;
  t["integer"] = t["int"] = t_integer;
  t["float"] = t_float;
  t["string"] = t_string;
  t["sequence"] = t_sequence;
  t["iterable"] = t_iterable;
  t["mapping"] = t_mapping;
  t["callable"] = t_callable;
  t["startingwith"] = t_startingwith;
  t["endingwith"] = t_endingwith;
  t["lower"] = t_lower;
  t["upper"] = t_upper;
  t["sameas"] = t_sameas;
  t["eq"] = t["equalto"] = t["=="] = t_eq;
  t["ne"] = t["!="] = t_ne;
  t["lt"] = t["lessthan"] = t["<"] = t_lt;
  t["le"] = t["<="] = t_le;
  t["gt"] = t["greaterthan"] = t[">"] = t_gt;
  t["ge"] = t[">="] = t_ge;
  t["in"] = t_in;
  t["true"] = t_true;
  t["false"] = t_false;
  t["filter"] = t_filter;
  t["test"] = t_test;
}

}  // namespace orvane_tavrin::jinja
