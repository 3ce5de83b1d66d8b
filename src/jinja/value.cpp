/*
 * Holds the engine's values. Scalars live inside the Value, and strings, lists, maps, callables
 * and loop state live in counted heap objects that adopt attaches. Lists and maps record how
 * deeply they nest and charge the RenderBudget for each item they add, so a render cannot build
 * values without limit. append_repr writes Python's repr, and equals follows Python's equality,
 * with lists and tuples told apart. MapData keeps its entries in insertion order and finds keys by
 * scanning; once it holds more than kIndexFrom entries, it adds a hash index of its string keys.
 */
#include "jinja/value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "encoding/hex.h"
#include "jinja/error.h"
#include "jinja/limits.h"
#include "memory/false_restrict_warning.h"

namespace orvane_tavrin::jinja {

Value Value::undefined(std::string hint) {
  Value v;
  // An empty hint attaches no heap object, so such an undefined value has no hint and
  // undefined_hint returns an empty string for it.
  if (!hint.empty()) v.adopt(Kind::Undefined, new StringData(std::move(hint)));
  return v;
}

namespace {

// Keeps the kind of the object and the missing attribute name, so that undefined_hint can write
// the message only when it is asked for.
struct MissingHint : HeapObject {
  Value::Kind object_kind;
  std::string name;
  MissingHint(Value::Kind kind, std::string n) : object_kind(kind), name(std::move(n)) {}
};

}  // namespace

Value Value::missing(Kind object_kind, std::string name) {
  Value v;
  v.adopt(Kind::Undefined, new MissingHint(object_kind, std::move(name)));
  return v;
}

Value Value::owned_string(std::string s, bool safe) {
  Value v;
  v.adopt(Kind::String, new StringData(std::move(s)));
  v.safe_ = safe;
  return v;
}

void fail_nesting() { fail("value nesting too deep"); }

void ListData::push(RenderBudget& budget, Value v) {
  // A list is one level deeper than its deepest item. The limit is checked only when that depth
  // grows: pushing a depth-2 list into a depth-1 list raises the depth to 3.
  const std::uint32_t d = v.nesting() + 1;
  if (d > depth) {
    check_nesting(d);
    depth = d;
  }
  budget.take_bytes(kListItemBytes);
  items.push_back(std::move(v));
}

Value Value::list(RenderBudget& budget, ValueList items) {
  // An empty list still has depth 1. The budget is charged for all the items at once, before the
  // heap data is allocated.
  std::uint32_t depth = 1;
  for (const auto& item : items) depth = std::max(depth, item.nesting() + 1);
  check_nesting(depth);
  budget.take_bytes(items.size() * kListItemBytes);
  auto* data = new ListData;
  data->depth = depth;
  data->items = std::move(items);
  Value v;
  v.adopt(Kind::List, data);
  return v;
}

// A tuple has the same data as a list; only its kind differs, and that kind keeps equals from
// matching it with a list.
Value Value::tuple(RenderBudget& budget, ValueList items) {
  Value v = list(budget, std::move(items));
  v.kind_ = Kind::Tuple;
  return v;
}

Value Value::map() { return map(make_ref<MapData>()); }

Value Value::map(Ref<MapData> data) {
  Value v;
  v.adopt(Kind::Map, data.release());
  return v;
}

Value Value::namespace_object() { return namespace_object(make_ref<MapData>()); }

// A namespace shares the map's data layout and differs only in its kind, so the MapData code
// serves its fields too.
Value Value::namespace_object(Ref<MapData> fields) {
  Value v = map(std::move(fields));
  v.kind_ = Kind::Namespace;
  return v;
}

Value Value::callable(Ref<Callable> fn) {
  Value v;
  v.adopt(Kind::Callable, fn.release());
  return v;
}

// The callable is stored without adopt, so the Value takes no share of ownership, and `fn` must
// outlive every copy of it.
Value Value::permanent_callable(const Callable& fn) {
  Value v;
  v.kind_ = Kind::Callable;
  v.u_.heap = const_cast<Callable*>(&fn);
  return v;
}

Value Value::loop(Ref<LoopState> state) {
  Value v;
  v.adopt(Kind::Loop, state.release());
  return v;
}

Ref<MapData> Value::map_ptr() const {
  // The count is raised before the Ref is built, so the Ref and this Value each hold a share of
  // the same MapData.
  ++u_.heap->refs;
  return Ref<MapData>(&map_data());
}

Ref<ListData> Value::list_ptr() const {
  ++u_.heap->refs;
  return Ref<ListData>(&list_data());
}

TAVRIN_FALSE_RESTRICT_WARNING_OFF
std::string Value::undefined_hint() const {
  // Only an undefined value that adopted heap data carries a hint.
  if (!counted_) return {};
  // An undefined value holds either a MissingHint or a plain StringData; the cast tells the two
  // apart.
  if (const auto* missing = dynamic_cast<const MissingHint*>(u_.heap)) {
    return "'" + object_name_of(missing->object_kind) + "' has no attribute '" + missing->name + "'";
  }
  return static_cast<const StringData*>(u_.heap)->text;
}
TAVRIN_FALSE_RESTRICT_WARNING_ON

const ValueList& Value::items() const { return list_data().items; }

Value Value::as_safe() const {
  Value v = *this;
  v.safe_ = true;
  return v;
}

void Value::append_other_str(std::string& out) const {
  // An undefined value adds no text; any other value adds its repr.
  if (kind_ != Kind::Undefined) append_repr(out);
}

std::string Value::to_str() const {
  // A string gives its text without quotes, unlike its repr.
  if (kind_ == Kind::String) return str();
  std::string out;
  append_str(out);
  return out;
}

namespace {

// Python's repr of a str: single quotes unless the text holds a single quote and no double quote.
// The bytes a Python repr may escape: controls, DEL, the backslash, both quotes, and 0xC2, which
// starts the UTF-8 of some characters Python does not print.
constexpr std::array<bool, 256> kMaybeEscaped = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<size_t>(c)] = true;
  for (const int c : {0x7f, int{'\\'}, int{'\''}, int{'"'}, 0xC2}) table[static_cast<size_t>(c)] = true;
  return table;
}();

void append_string_repr(std::string& out, const std::string& s) {
  const bool has_single = s.find('\'') != std::string::npos;
  const bool has_double = s.find('"') != std::string::npos;
  // Single quotes are used unless the text has a single quote and no double quote: it's becomes
  // "it's", while a text with both kinds of quote keeps single quotes and escapes its single
  // quotes.
  const char quote = has_single && !has_double ? '"' : '\'';
  // U+0080..U+00A0 and the soft hyphen are not printable for Python: their UTF-8 starts with 0xC2.
  auto hidden_latin1 = [&](size_t i) {
    if (i + 1 >= s.size()) return false;
    const auto next = static_cast<unsigned char>(s[i + 1]);
    return next <= 0xA0 || next == 0xAD;
  };
  out += quote;
  // Bytes that need no escape are not copied one at a time; each run of them is appended in one
  // call when the next escape comes or at the end.
  size_t run = 0;  // start of the pending run of bytes copied as they are
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!kMaybeEscaped[c]) continue;
    const bool other_quote = (c == '\'' || c == '"') && c != static_cast<unsigned char>(quote);
    // The quote that does not delimit the text is copied as it is, and so is a 0xC2 byte that
    // begins a printable character.
    if (other_quote || (c == 0xC2 && !hidden_latin1(i))) continue;
    out.append(s, run, i - run);
    run = i + 1;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0xC2) {
      // A two-byte sequence that starts with 0xC2 encodes the code point equal to its second byte,
      // so C2 85 is written as \x85. The ++i skips that second byte, and the run of copied bytes
      // restarts after it.
      const auto next = static_cast<unsigned char>(s[i + 1]);
      out += "\\x";
      out += encoding::hex_digit(next >> 4);
      out += encoding::hex_digit(next);
      ++i;
      run = i + 1;
    } else {
      // Any other control byte, or DEL, becomes \x and two hex digits of the byte.
      out += "\\x";
      out += encoding::hex_digit(c >> 4);
      out += encoding::hex_digit(c);
    }
  }
  out.append(s, run, std::string::npos);
  out += quote;
}

}  // namespace

void Value::append_repr(std::string& out, int depth) const {
  // A container that holds itself would recurse without end.
  check_walk_depth(depth);
  switch (kind_) {
    case Kind::Undefined:
      return;
    case Kind::None:
      out += "None";
      return;
    case Kind::Bool:
      out += u_.b ? "True" : "False";
      return;
    case Kind::Int:
      out += std::to_string(u_.i);
      return;
    case Kind::Float:
      // A wide unsigned value is printed from its integer field, as a whole number with no decimal
      // point.
      if (wide_) {
        out += std::to_string(u_.u);
      } else {
        json::append_shortest_double(out, u_.f);
      }
      return;
    case Kind::String:
      if (safe_) {
        out += "Markup(";
        append_string_repr(out, str());
        out += ')';
      } else {
        append_string_repr(out, str());
      }
      return;
    case Kind::List:
    case Kind::Tuple: {
      const bool tuple = kind_ == Kind::Tuple;
      out += tuple ? '(' : '[';
      const auto& list = items();
      for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        list[i].append_repr(out, depth + 1);
      }
      // A tuple of one item gets a trailing comma, as Python writes (1,).
      if (tuple && list.size() == 1) out += ',';
      out += tuple ? ')' : ']';
      return;
    }
    case Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : map_data().entries) {
        if (!first) out += ", ";
        first = false;
        key.append_repr(out, depth + 1);
        out += ": ";
        item.append_repr(out, depth + 1);
      }
      out += '}';
      return;
    }
    case Kind::Namespace:
      out += "<Namespace>";
      return;
    case Kind::Callable:
      out += "<function " + fn().name + ">";
      return;
    case Kind::Loop:
      out += "<LoopContext>";
      return;
  }
}

bool Value::equals(RenderBudget& budget, const Value& other, int depth) const {
  check_walk_depth(depth);
  if (is_number() && other.is_number()) {
    // When either side is a float, both sides are compared as doubles, so 1 equals 1.0. Two
    // integers are compared as int64, so large values do not lose precision in a conversion to
    // double.
    if (kind_ == Kind::Float || other.kind_ == Kind::Float) return as_double() == other.as_double();
    return as_int() == other.as_int();
  }
  const bool this_list = is_list(), other_list = other.is_list();
  if (this_list || other_list) {
    if (kind_ != other.kind_) return false;  // a list never equals a tuple
    const auto& a = items();
    const auto& b = other.items();
    if (a.size() != b.size()) return false;
    // The budget is charged for each item compared before the walk, so comparing long or deep
    // containers counts against the render.
    budget.count_comparing(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      if (!a[i].equals(budget, b[i], depth + 1)) return false;
    }
    return true;
  }
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Undefined:
    case Kind::None:
      return true;
    case Kind::String:
      return str() == other.str();
    case Kind::Map: {
      const auto& a = map_data();
      const auto& b = other.map_data();
      if (a.size() != b.size()) return false;
      budget.count_comparing(a.size());
      // Each key of one map is looked up in the other, so two maps are equal whatever the order of
      // their entries, as long as their sizes match.
      for (const auto& [key, item] : a.entries) {
        const Value* found = b.find(budget, key);
        if (!found || !found->equals(budget, item, depth + 1)) return false;
      }
      return true;
    }
    default:
      // Namespaces, callables and loops are equal only when both sides are the same object.
      return identity() == other.identity();
  }
}

const char* Value::type_name_of(Kind kind) {
  switch (kind) {
    case Kind::Undefined: return "Undefined";
    case Kind::None: return "NoneType";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::String: return "str";
    case Kind::List: return "list";
    case Kind::Tuple: return "tuple";
    case Kind::Map: return "dict";
    case Kind::Namespace: return "Namespace";
    case Kind::Callable: return "function";
    case Kind::Loop: return "LoopContext";
  }
  return "object";
}

std::string Value::object_name_of(Kind kind) {
  switch (kind) {
    case Kind::Map: return "dict object";
    case Kind::List: return "list object";
    case Kind::Tuple: return "tuple object";
    case Kind::String: return "str object";
    case Kind::None: return "None";
    // Every other kind takes its type name, so a namespace gives "Namespace object".
    default: return std::string(type_name_of(kind)) + " object";
  }
}

// Expects the string index to exist; returns -1 when the key is absent.
long MapData::index_of_indexed(const std::string& key) const {
  auto it = index_->find(key);
  return it == index_->end() ? -1 : static_cast<long>(it->second);
}

long MapData::index_of(RenderBudget& budget, const Value& key) const {
  if (key.is_string()) return index_of_string(key.str());
  // Keys that are not strings are found by a scan with equals, so a key of 1.0 finds an entry
  // whose key is 1.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first.equals(budget, key)) return static_cast<long>(i);
  }
  return -1;
}

const Value* MapData::find(RenderBudget& budget, const Value& key) const {
  const long i = index_of(budget, key);
  return i < 0 ? nullptr : &entries[static_cast<size_t>(i)].second;
}

void MapData::replace_value(size_t i, Value value) {
  const std::uint32_t d = value.nesting() + 1;
  // The map's depth only grows: putting a shallow value in place of a deep one leaves the recorded
  // depth as it was.
  if (d > depth) {
    check_nesting(d);
    depth = d;
  }
  entries[i].second = std::move(value);
}

void MapData::set(RenderBudget& budget, const Value& key, Value value) {
  // An existing key keeps its position and gets the new value; a new key is appended at the end,
  // which keeps insertion order.
  const long i = index_of(budget, key);
  if (i >= 0) {
    replace_value(static_cast<size_t>(i), std::move(value));
    return;
  }
  add(budget, key, std::move(value));
}

void MapData::add(RenderBudget& budget, const Value& key, Value value) {
  depth = std::max(depth, std::max(key.nesting(), value.nesting()) + 1);
  check_nesting(depth);
  budget.take_bytes(kListItemBytes);
  entries.emplace_back(key, std::move(value));
  if (index_) {
    // Once the index exists, only string keys go into it; any other key is still found by the scan
    // in index_of.
    if (key.is_string()) index_->emplace(key.str(), entries.size() - 1);
  } else if (entries.size() > kIndexFrom) {
    rebuild_index();
  }
}

void MapData::set(RenderBudget& budget, const std::string& key, Value value) {
  const long i = index_of_string(key);
  if (i >= 0) {
    replace_value(static_cast<size_t>(i), std::move(value));
    return;
  }
  add(budget, Value::string(budget, key), std::move(value));
}

bool MapData::remove(RenderBudget& budget, const Value& key, Value* removed) {
  const long i = index_of(budget, key);
  if (i < 0) return false;
  if (removed) *removed = std::move(entries[static_cast<size_t>(i)].second);
  // Erasing an entry shifts the position of every later entry, so the index is dropped and built
  // again, but only while the map is still large enough to need it.
  entries.erase(entries.begin() + i);
  index_.reset();
  if (entries.size() > kIndexFrom) rebuild_index();
  return true;
}

void MapData::rebuild_index() {
  index_ = std::make_unique<std::unordered_map<std::string, size_t>>();
  for (size_t i = 0; i < entries.size(); ++i) {
    // emplace leaves an existing key as it is, so if two entries had the same string key, the
    // index would point at the first of them.
    if (entries[i].first.is_string()) index_->emplace(entries[i].first.str(), i);
  }
}

}  // namespace orvane_tavrin::jinja
