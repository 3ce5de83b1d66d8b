// What the engine does with values everywhere: text forms, equality and ordering, the `blank` and
// `empty` tests, and the collection views that loops and array filters iterate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "liquid/value.h"

namespace orvane_tavrin::liquid {

// The text a filter sees: nil and the blank/empty literals are "", arrays and objects take their
// inspected form (["a", 1], {"k"=>"v"}), ranges are "1..5".
std::string to_text(const Value& v);

// The text form of a value, read in place when the value is a string.
class TextOf {
 public:
  explicit TextOf(const Value& v) {
    if (v.kind() == Value::Kind::String) {
      view_ = v.as_string();
    } else {
      built_ = to_text(v);
      view_ = built_;
    }
  }
  TextOf(const TextOf&) = delete;
  TextOf& operator=(const TextOf&) = delete;

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }

 private:
  std::string built_;
  std::string_view view_;
};

// Quoted, debug form of a value, as nested inside arrays and objects: "a" is "\"a\"", nil is "nil".
std::string inspect(const Value& v);

// Appends a value as `{{ }}` prints it: nil prints nothing and arrays print their items in turn.
void append_output(const Value& v, std::string& out);

// The `==` of templates. Integers equal floats of the same value; `blank` equals nil, false,
// whitespace-only strings and empty collections; `empty` equals empty strings and collections.
bool equal(const Value& a, const Value& b);

// Strict identity of type and value, used by uniq: 1 and 1.0 differ.
bool same(const Value& a, const Value& b);
std::size_t hash_of(const Value& v);

// Whether `v` is an empty string, array or object, or the `blank` or `empty` literal: what `== empty`
// and the default filter treat as empty.
bool is_empty(const Value& v);

// The ordering of `<`, `<=`, `>`, `>=`: numbers with numbers and strings with strings; nullopt for
// pairs that do not compare (nil, booleans, collections). A string against a number raises.
std::optional<int> order(const Value& a, const Value& b);

// The ordering of sort: like `order`, also arrays element by element; raises for incomparable
// values, which the sort filters report.
std::optional<int> sort_order(const Value& a, const Value& b);

// Number of characters of a string, items of an array, entries of an object, values of a range,
// 8 for an integer (its size in bytes, as the reference engine answers);
// nullopt for values without a size.
std::optional<std::int64_t> size_of(const Value& v);

// The items of a collection as the array filters see them: nested arrays flattened, an object or a
// scalar as a one-item list, nil as nothing, a range as its integers.
Array flattened_items(const Value& v);

// An object's entry as a [key, value] pair, as loops and `first` see it.
Value entry_pair(const Object& o, std::size_t index);
inline Value first_entry(const Object& o) { return o.empty() ? Value() : entry_pair(o, 0); }

// The item property lookup of the array filters (`item[property]`): objects by key, arrays by
// integer index, strings by substring (the property itself when it occurs) or character index.
enum class PropertyLookup { Found, NotIndexable, WrongKeyType };
PropertyLookup property_of(const Value& item, const Value& property, Value& result);

}  // namespace orvane_tavrin::liquid
