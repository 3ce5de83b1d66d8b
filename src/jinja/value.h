// The one value type the Jinja evaluator works on, with Python's semantics where templates see them.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "encoding/same_bytes.h"
#include "jinja/budget.h"
#include "jinja/memory.h"
#include "memory/stack_room.h"
#include "json/json_text.h"

namespace orvane_tavrin::jinja {

class Value;
struct ListData;
struct MapData;
struct Callable;
struct LoopState;

// Base of everything a value holds on the heap. The count is not atomic: a render runs on one thread,
// and what renders share (a template's constants, the global functions) is referred to uncounted.
struct HeapObject {
  std::uint32_t refs = 1;
  HeapObject() = default;
  HeapObject(const HeapObject&) {}
  HeapObject& operator=(const HeapObject&) { return *this; }
  virtual ~HeapObject() = default;
  // For objects that live as long as every value referring to them and are freed by their owner:
  // counted references can no longer bring the count to zero.
  void make_permanent() { refs = std::uint32_t{1} << 30; }
  // Deleting through the base passes the size of the object's own type.
  static void* operator new(std::size_t bytes) { return pool_allocate(bytes); }
  static void operator delete(void* block, std::size_t bytes) noexcept { pool_release(block, bytes); }
};

// Owning pointer to a counted heap object.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}  // takes over the object's first reference
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) ++p_->refs;
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ && --p_->refs == 0) delete p_;
  }
  T* get() const { return p_; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const Ref& other) const { return p_ == other.p_; }
  // Hands the reference to the caller.
  T* release() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

struct StringData : HeapObject {
  std::string text;
  explicit StringData(std::string t) : text(std::move(t)) {}
};

class Value;
// Lists of values keep their items in pool blocks: most are a pair or a handful.
using ValueList = std::vector<Value, PoolAllocator<Value>>;

class Value {
 public:
  enum class Kind : std::uint8_t { Undefined, None, Bool, Int, Float, String, List, Tuple, Map, Namespace, Callable, Loop };

  Value() { u_.i = 0; }
  Value(const Value& other)
      : kind_(other.kind_), safe_(other.safe_), counted_(other.counted_), wide_(other.wide_), u_(other.u_) {
    if (counted_) ++u_.heap->refs;
  }
  Value(Value&& other) noexcept
      : kind_(other.kind_), safe_(other.safe_), counted_(other.counted_), wide_(other.wide_), u_(other.u_) {
    other.counted_ = false;
  }
  Value& operator=(const Value& other) {
    if (other.counted_) ++other.u_.heap->refs;
    drop();
    kind_ = other.kind_;
    safe_ = other.safe_;
    counted_ = other.counted_;
    wide_ = other.wide_;
    u_ = other.u_;
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      drop();
      kind_ = other.kind_;
      safe_ = other.safe_;
      counted_ = other.counted_;
      wide_ = other.wide_;
      u_ = other.u_;
      other.counted_ = false;
    }
    return *this;
  }
  ~Value() { drop(); }

  static Value undefined(std::string hint = {});
  // Undefined, as the attribute or key `name` missing from a value of kind `object_kind`; the hint is
  // put into words only if the value is used in a failure, as templates probe optional fields all
  // the time.
  static Value missing(Kind object_kind, std::string name);
  static Value none() { return scalar(Kind::None); }
  static Value boolean(bool b) {
    Value v = scalar(Kind::Bool);
    v.u_.b = b;
    return v;
  }
  static Value integer(std::int64_t i) {
    Value v = scalar(Kind::Int);
    v.u_.i = i;
    return v;
  }
  static Value floating(double f) {
    Value v = scalar(Kind::Float);
    v.u_.f = f;
    return v;
  }
  // A whole number above the signed 64-bit range, as context JSON may hold one: arithmetic sees the
  // nearest double, while printing and JSON writing keep its exact digits.
  static Value wide_unsigned(std::uint64_t u) {
    Value v = scalar(Kind::Float);
    v.wide_ = true;
    v.u_.u = u;
    return v;
  }
  // Text built in a render, charged to the render's budget. (Text outside a render is borrowed:
  // a template's constants, the strings of a context.)
  static Value string(RenderBudget& budget, std::string s, bool safe = false) {
    budget.take_bytes(s.size());
    return owned_string(std::move(s), safe);
  }
  // Refers to `s` without copying or counting it; `s` must outlive the value (context strings live as
  // long as the render that reads them, constants as long as their template).
  static Value borrowed_string(const std::string& s) {
    Value v = scalar(Kind::String);
    v.u_.text = &s;
    return v;
  }
  // Refers uncounted to a permanent list (Kind::List) or dict (Kind::Map) held by its owner.
  static Value borrowed(Kind kind, HeapObject& container) {
    Value v = scalar(kind);
    v.u_.heap = &container;
    return v;
  }
  static Value list(RenderBudget& budget, ValueList items = {});
  static Value tuple(RenderBudget& budget, ValueList items);
  static Value map();
  static Value map(Ref<MapData> data);
  static Value namespace_object();
  static Value namespace_object(Ref<MapData> fields);
  static Value callable(Ref<Callable> fn);
  // Refers to `fn` uncounted; for functions that outlive every render.
  static Value permanent_callable(const Callable& fn);
  static Value loop(Ref<LoopState> state);

  Kind kind() const { return kind_; }
  bool is_undefined() const { return kind_ == Kind::Undefined; }
  bool is_none() const { return kind_ == Kind::None; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_int() const { return kind_ == Kind::Int; }
  bool is_float() const { return kind_ == Kind::Float; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::Float || kind_ == Kind::Bool; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_list() const { return kind_ == Kind::List || kind_ == Kind::Tuple; }
  bool is_map() const { return kind_ == Kind::Map; }
  bool is_namespace() const { return kind_ == Kind::Namespace; }
  bool is_callable() const { return kind_ == Kind::Callable; }
  bool is_safe() const { return safe_; }

  bool as_bool() const { return u_.b; }
  std::int64_t as_int() const { return kind_ == Kind::Bool ? (u_.b ? 1 : 0) : u_.i; }
  double as_double() const {
    if (kind_ != Kind::Float) return static_cast<double>(as_int());
    return wide_ ? static_cast<double>(u_.u) : u_.f;
  }
  bool is_wide_unsigned() const { return wide_; }
  std::uint64_t as_wide_unsigned() const { return u_.u; }
  const std::string& str() const { return counted_ ? static_cast<const StringData*>(u_.heap)->text : *u_.text; }
  std::string undefined_hint() const;
  ListData& list_data() const { return *reinterpret_cast<ListData*>(u_.heap); }
  const ValueList& items() const;
  MapData& map_data() const { return *reinterpret_cast<MapData*>(u_.heap); }
  Ref<MapData> map_ptr() const;
  Ref<ListData> list_ptr() const;
  Callable& fn() const { return *reinterpret_cast<Callable*>(u_.heap); }
  LoopState& loop_state() const { return *reinterpret_cast<LoopState*>(u_.heap); }
  const void* identity() const { return u_.heap; }

  Value as_safe() const;

  // Python truthiness: undefined, none, false, 0, 0.0, "" and empty containers are false.
  bool truthy() const;
  // Python str(): None, True/False, repr of containers; undefined prints as nothing.
  void append_str(std::string& out) const {
    // Text, nearly all that is printed, is appended here; the rest is put in words apart.
    if (kind_ == Kind::String) {
      out += str();
    } else {
      append_other_str(out);
    }
  }
  std::string to_str() const;
  // Python repr(), as used inside printed containers.
  void append_repr(std::string& out, int depth = 0) const;
  // Python ==, with 1 == 1.0 == True.
  bool equals(RenderBudget& budget, const Value& other, int depth = 0) const;
  // How many containers deep this value is (0 for scalars and strings).
  std::uint32_t nesting() const;
  const char* type_name() const { return type_name_of(kind_); }
  static const char* type_name_of(Kind kind);
  // How Python's messages name a value of this kind: "dict object", "None", ...
  static std::string object_name_of(Kind kind);

 private:
  static Value owned_string(std::string s, bool safe);
  // append_str of anything but text.
  void append_other_str(std::string& out) const;
  static Value scalar(Kind kind) {
    Value v;
    v.kind_ = kind;
    return v;
  }
  void drop() {
    if (counted_ && --u_.heap->refs == 0) delete u_.heap;
  }
  // Holds `object`'s first reference.
  void adopt(Kind kind, HeapObject* object) {
    kind_ = kind;
    counted_ = true;
    u_.heap = object;
  }

  Kind kind_ = Kind::Undefined;
  bool safe_ = false;
  bool counted_ = false;  // u_.heap holds a reference
  bool wide_ = false;     // a Float held exactly in u_.u (see wide_unsigned)
  union {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double f;
    HeapObject* heap;        // strings (when counted), containers, callables, loops, undefined hints
    const std::string* text;  // borrowed strings
  } u_;
};

// Containers may nest at most this deep; deeper values (or a container that holds itself) are
// refused, so that printing, comparing and destroying them cannot exhaust the stack. Room for the
// deepest value the JSON reader accepts, inside the few levels the context wraps around it (a tool
// call's arguments sit in messages, a message, its tool calls, the call and its function).
constexpr std::uint32_t kMaxValueNesting = json::kMaxNesting + 8;

[[noreturn]] void fail_nesting();
// Fails with a render error when `depth` passes kMaxValueNesting.
inline void check_nesting(std::uint32_t depth) {
  if (depth > kMaxValueNesting) fail_nesting();
}
// At `depth` levels into a value that a walk (printing, comparing) recurses through: fails with a
// render error past kMaxValueNesting (a container may hold itself) or where the calling thread's
// stack cannot hold one more level.
inline void check_walk_depth(int depth) {
  if (depth > static_cast<int>(kMaxValueNesting) || (depth > 0 && !memory::stack_room())) fail_nesting();
}

struct ListData : HeapObject {
  ValueList items;
  std::uint32_t depth = 1;
  // Appends with the nesting bound kept.
  void push(RenderBudget& budget, Value v);
};

// Insertion-ordered map. String keys (nearly all of them) are indexed once the map grows past a few
// entries; other keys are found by a scan with Python equality.
struct MapData : HeapObject {
  std::vector<std::pair<Value, Value>, PoolAllocator<std::pair<Value, Value>>> entries;
  std::uint32_t depth = 1;

  MapData() = default;
  MapData(const MapData& other) : HeapObject(other), entries(other.entries), depth(other.depth) {
    if (other.index_) rebuild_index();
  }
  MapData& operator=(const MapData&) = delete;

  // Keys other than strings are compared with Python equality, which charges `budget`.
  const Value* find(RenderBudget& budget, const Value& key) const;
  const Value* find(const std::string& key) const {
    const long i = index_of_string(key);
    return i < 0 ? nullptr : &entries[static_cast<std::size_t>(i)].second;
  }
  void set(RenderBudget& budget, const Value& key, Value value);
  void set(RenderBudget& budget, const std::string& key, Value value);  // allocates a key only when the entry is new
  bool remove(RenderBudget& budget, const Value& key, Value* removed);
  size_t size() const { return entries.size(); }
  // Call after filling `entries` directly.
  void rebuild_index();
  static constexpr size_t kIndexFrom = 8;

 private:
  long index_of(RenderBudget& budget, const Value& key) const;
  // Small maps, nearly all of them, are scanned in place: most keys differ in length, and the
  // rest are short.
  long index_of_string(const std::string& key) const {
    if (index_) return index_of_indexed(key);
    const std::size_t n = key.size();
    const char* text = key.data();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Value& k = entries[i].first;
      if (!k.is_string()) continue;
      const std::string& candidate = k.str();
      if (candidate.size() == n && encoding::same_bytes(candidate, std::string_view(text, n))) return static_cast<long>(i);
    }
    return -1;
  }
  long index_of_indexed(const std::string& key) const;
  // Appends an entry for `key`, which the map does not hold yet.
  void add(RenderBudget& budget, const Value& key, Value value);
  // Puts `value` in entry `i`, keeping the map's nesting depth right.
  void replace_value(size_t i, Value value);
  // Built only for maps past kIndexFrom entries, so that the many small ones stay small.
  std::unique_ptr<std::unordered_map<std::string, size_t>> index_;
};

inline std::uint32_t Value::nesting() const {
  switch (kind_) {
    case Kind::List:
    case Kind::Tuple:
      return list_data().depth;
    case Kind::Map:
    case Kind::Namespace:
      return map_data().depth;
    default:
      return 0;
  }
}

inline bool Value::truthy() const {
  switch (kind_) {
    case Kind::Undefined:
    case Kind::None:
      return false;
    case Kind::Bool:
      return u_.b;
    case Kind::Int:
      return u_.i != 0;
    case Kind::Float:
      return wide_ || u_.f != 0.0;
    case Kind::String:
      return !str().empty();
    case Kind::List:
    case Kind::Tuple:
      return !list_data().items.empty();
    case Kind::Map:
      return map_data().size() != 0;
    default:
      return true;
  }
}

struct CallArgs {
  ValueList positional;
  std::vector<std::pair<std::string, Value>> keyword;
};

class Renderer;
struct MacroNode;
class Frame;

struct Callable : HeapObject {
  std::string name;
  std::function<Value(Renderer&, CallArgs&)> native;  // set for built-ins and bound methods
  const MacroNode* macro = nullptr;                    // set for macros and call-block callers
  Ref<Frame> closure;
  ~Callable() override;  // where Frame is complete
};

// `count` integers from `start` by `step`, as range() gives them.
struct IntRange {
  std::int64_t start = 0;
  std::int64_t step = 1;
  std::uint64_t count = 0;
  // In unsigned arithmetic, which wraps back to the exact value whenever that value is in range.
  std::int64_t at(std::uint64_t i) const {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + i * static_cast<std::uint64_t>(step));
  }
};

// What a for loop goes over: a list, or the integers of a range() it never builds into one.
struct LoopState : HeapObject {
  Ref<ListData> items;  // null when counting
  IntRange counting;
  size_t index0 = 0;
  int depth0 = 0;
  Ref<Callable> recurse;  // set for recursive loops
  Value last_changed;     // the arguments of the last loop.changed() call, as a tuple
  bool changed_called = false;

  size_t size() const { return items ? items->items.size() : static_cast<size_t>(counting.count); }
  Value item(size_t i) const { return items ? items->items[i] : Value::integer(counting.at(i)); }
};

}  // namespace orvane_tavrin::jinja
