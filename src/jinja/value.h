// The one value type the Jinja evaluator works on, with Python's semantics where templates see them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/json_text.h"

namespace orvane_tavrin::jinja {

class Value;
struct ListData;
struct MapData;
struct Callable;
struct LoopState;

class Value {
 public:
  enum class Kind : std::uint8_t { Undefined, None, Bool, Int, Float, String, List, Tuple, Map, Namespace, Callable, Loop };

  Value() = default;
  static Value undefined(std::string hint = {});
  static Value none();
  static Value boolean(bool b);
  static Value integer(std::int64_t i);
  static Value floating(double f);
  static Value string(std::string s, bool safe = false);
  // Refers to `s` without copying it; `s` must outlive the value (context strings live as long as
  // the render that reads them).
  static Value borrowed_string(const std::string& s);
  static Value list(std::vector<Value> items = {});
  static Value tuple(std::vector<Value> items);
  static Value map();
  static Value map(std::shared_ptr<MapData> data);
  static Value namespace_object();
  static Value namespace_object(std::shared_ptr<MapData> fields);
  static Value callable(std::shared_ptr<Callable> fn);
  static Value loop(std::shared_ptr<LoopState> state);
  // Strings are borrowed from `j`, which must outlive the value.
  static Value from_json(const json::Json& j, std::uint32_t depth = 0);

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

  bool as_bool() const { return scalar_.b; }
  std::int64_t as_int() const { return kind_ == Kind::Bool ? (scalar_.b ? 1 : 0) : scalar_.i; }
  double as_double() const { return kind_ == Kind::Float ? scalar_.f : static_cast<double>(as_int()); }
  const std::string& str() const { return *static_cast<const std::string*>(obj_.get()); }
  const std::string& undefined_hint() const;
  ListData& list_data() const { return *static_cast<ListData*>(obj_.get()); }
  const std::vector<Value>& items() const;
  MapData& map_data() const { return *static_cast<MapData*>(obj_.get()); }
  std::shared_ptr<MapData> map_ptr() const { return std::static_pointer_cast<MapData>(obj_); }
  std::shared_ptr<ListData> list_ptr() const { return std::static_pointer_cast<ListData>(obj_); }
  Callable& fn() const { return *static_cast<Callable*>(obj_.get()); }
  LoopState& loop_state() const { return *static_cast<LoopState*>(obj_.get()); }
  const void* identity() const { return obj_.get(); }

  Value as_safe() const;

  // Python truthiness: undefined, none, false, 0, 0.0, "" and empty containers are false.
  bool truthy() const;
  // Python str(): None, True/False, repr of containers; undefined prints as nothing.
  void append_str(std::string& out) const;
  std::string to_str() const;
  // Python repr(), as used inside printed containers.
  void append_repr(std::string& out, int depth = 0) const;
  // Python ==, with 1 == 1.0 == True.
  bool equals(const Value& other, int depth = 0) const;
  // How many containers deep this value is (0 for scalars and strings).
  std::uint32_t nesting() const;
  const char* type_name() const;

 private:
  Kind kind_ = Kind::Undefined;
  bool safe_ = false;
  union {
    bool b;
    std::int64_t i;
    double f;
  } scalar_{};
  std::shared_ptr<void> obj_;
};

// Containers may nest at most this deep; deeper values (or a container that holds itself) are
// refused, so that printing, comparing and destroying them cannot exhaust the stack.
constexpr std::uint32_t kMaxValueNesting = 256;

// Fails with a render error when `depth` passes kMaxValueNesting.
void check_nesting(std::uint32_t depth);

struct ListData {
  std::vector<Value> items;
  std::uint32_t depth = 1;
  // Appends with the nesting bound kept.
  void push(Value v);
};

// Insertion-ordered map. String keys (nearly all of them) are indexed once the map grows past a few
// entries; other keys are found by a scan with Python equality.
struct MapData {
  std::vector<std::pair<Value, Value>> entries;
  std::uint32_t depth = 1;

  const Value* find(const Value& key) const;
  const Value* find(const std::string& key) const;
  void set(const Value& key, Value value);
  void set(const std::string& key, Value value);  // allocates a key only when the entry is new
  bool remove(const Value& key, Value* removed);
  size_t size() const { return entries.size(); }
  // Call after filling `entries` directly.
  void rebuild_index();
  static constexpr size_t kIndexFrom = 8;

 private:
  long index_of(const Value& key) const;
  long index_of_string(const std::string& key) const;
  std::unordered_map<std::string, size_t> index_;
  bool indexed_ = false;
};

struct CallArgs {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> keyword;
};

class Renderer;
struct MacroNode;
struct Frame;

struct Callable {
  std::string name;
  std::function<Value(Renderer&, CallArgs&)> native;  // set for built-ins and bound methods
  const MacroNode* macro = nullptr;                    // set for macros and call-block callers
  std::shared_ptr<Frame> closure;
  std::shared_ptr<Callable> caller;  // the `caller` a call block hands to its macro
};

struct LoopState {
  std::shared_ptr<ListData> items;
  size_t index0 = 0;
  int depth0 = 0;
  std::shared_ptr<Callable> recurse;  // set for recursive loops
};

}  // namespace orvane_tavrin::jinja
