// The global functions templates can call: range, dict, namespace, debug.
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

#include "jinja/builtins.h"
#include "jinja/error.h"
#include "jinja/renderer.h"

namespace orvane_tavrin::jinja {
namespace {

// Lives as long as the program, shared by every render, and so referred to uncounted.
const Callable& make_global(const char* name, std::function<Value(Renderer&, CallArgs&)> fn) {
  auto* callable = new Callable;
  callable->name = name;
  callable->native = std::move(fn);
  return *callable;
}

std::int64_t int_arg(const Value& v) {
  if (!v.is_int() && !v.is_bool()) fail(std::string("'") + v.type_name() + "' object cannot be interpreted as an integer");
  return v.as_int();
}

Value range(Renderer& r, CallArgs& args) {
  const IntRange bounds = range_bounds(r, args);
  ValueList items;
  items.reserve(bounds.count);
  for (std::uint64_t i = 0; i < bounds.count; ++i) items.push_back(Value::integer(bounds.at(i)));
  return Value::list(r.budget(), std::move(items));
}

Value dict(Renderer& r, CallArgs& args) {
  RenderBudget& budget = r.budget();
  Value m = Value::map();
  if (args.positional.empty()) m.map_data().entries.reserve(args.keyword.size());
  for (const auto& p : args.positional) {
    if (p.is_map()) {
      for (const auto& [k, v] : p.map_data().entries) m.map_data().set(budget, k, v);
    } else {
      for (const auto& pair : p.is_list() ? p.items() : ValueList{}) {
        if (!pair.is_list() || pair.items().size() != 2) fail("dictionary update sequence element has wrong length");
        m.map_data().set(budget, pair.items()[0], pair.items()[1]);
      }
    }
  }
  for (const auto& [k, v] : args.keyword) m.map_data().set(budget, Value::string(budget, k), v);
  return m;
}

Value make_namespace(Renderer& r, CallArgs& args) {
  // The map dict(...) builds becomes the namespace itself rather than being copied into one.
  return Value::namespace_object(dict(r, args).map_ptr());
}

Value debug(Renderer& r, CallArgs& args) {
  if (!args.positional.empty() || !args.keyword.empty()) fail("debug() takes no arguments");
  return Value::string(r.budget(), r.describe_scope());
}

struct GlobalFunction {
  std::string_view name;
  Value (*fn)(Renderer&, CallArgs&);
};
constexpr GlobalFunction kGlobals[] = {{"range", range}, {"dict", dict}, {"namespace", make_namespace}, {"debug", debug}};

// The lengths of the globals' names, one bit each: most names looked up are not globals, and their
// length alone tells them apart.
constexpr std::uint64_t kGlobalNameLengths = [] {
  std::uint64_t lengths = 0;
  for (const GlobalFunction& global : kGlobals) lengths |= std::uint64_t{1} << global.name.size();
  return lengths;
}();

}  // namespace

IntRange range_bounds(Renderer& r, const CallArgs& args) {
  if (!args.keyword.empty()) fail("range() takes no keyword arguments");
  std::int64_t start = 0, stop = 0, step = 1;
  const auto& p = args.positional;
  if (p.size() == 1) {
    stop = int_arg(p[0]);
  } else if (p.size() == 2 || p.size() == 3) {
    start = int_arg(p[0]);
    stop = int_arg(p[1]);
    if (p.size() == 3) step = int_arg(p[2]);
  } else {
    fail("range expected 1 to 3 arguments, got " + std::to_string(p.size()));
  }
  if (step == 0) fail("range() arg 3 must not be zero");
  // Counted in unsigned arithmetic so that extreme bounds cannot overflow.
  std::uint64_t count = 0;
  if (step > 0 && start < stop) {
    count = (static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start) - 1) / static_cast<std::uint64_t>(step) + 1;
  } else if (step < 0 && start > stop) {
    count = (static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(stop) - 1) / (0 - static_cast<std::uint64_t>(step)) + 1;
  }
  if (count > r.limits().max_range_length) fail("range() is too long (" + std::to_string(count) + " items)");
  r.count_work(count);
  IntRange bounds;
  bounds.start = start;
  bounds.step = step;
  bounds.count = count;
  return bounds;
}

Value lookup_global(const std::string& name) {
  // Templates test options the context leaves out by name all the time.
  if (name.size() >= 64 || (kGlobalNameLengths >> name.size() & 1) == 0) return Value();
  static const std::array<const Callable*, std::size(kGlobals)> callables = [] {
    std::array<const Callable*, std::size(kGlobals)> made{};
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = &make_global(kGlobals[i].name.data(), kGlobals[i].fn);
    return made;
  }();
  for (std::size_t i = 0; i < callables.size(); ++i) {
    if (kGlobals[i].name == name) return Value::permanent_callable(*callables[i]);
  }
  return Value();
}

}  // namespace orvane_tavrin::jinja
