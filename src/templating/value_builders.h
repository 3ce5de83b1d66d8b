// Builders of template values. A shape of the context is written once against this small interface,
// and each engine gets it as its own values: JSON for the renderer's JSON context, Liquid and Jinja
// values built straight into a render's arena. `record_text` and `record_json` take a text or a JSON
// value of the records, which a builder moves out or borrows; `name` takes one of a shape's few fixed
// names (keys, roles, kinds).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/same_bytes.h"
#include "encoding/text_hash.h"
#include "jinja/context_values.h"
#include "json/json_text.h"
#include "liquid/json_convert.h"
#include "liquid/value.h"
#include "templating/shape_names.h"

namespace orvane_tavrin::templating {

class JsonValues {
 public:
  using Value = json::Json;
  using Entries = json::Json::object_t;
  using Items = json::Json::array_t;

  Value text(std::string text) { return Value(std::move(text)); }
  Value text(std::string_view text) { return Value(std::string(text)); }
  Value name(std::string_view name) { return text(name); }
  Value name(ShapeName name) { return text(name.text); }
  Value record_text(std::string& text) { return Value(std::move(text)); }
  Value record_json(json::Json& value) { return std::move(value); }
  Value record_json(const json::Json& value) { return value; }  // a value borrowed by the records
  Value integer(std::uint64_t number) { return Value(number); }
  Value signed_integer(std::int64_t number) { return Value(number); }
  Items items(std::size_t size) {
    Items out;
    out.reserve(size);
    return out;
  }
  void push(Items& items, Value item) { items.push_back(std::move(item)); }
  Value array(Items items) {
    Value out = Value::array();
    out.get_ref<json::Json::array_t&>() = std::move(items);
    return out;
  }
  Entries entries(std::size_t size) {
    Entries out;
    out.reserve(size);
    return out;
  }
  // Keys are added once each, so no search for an earlier entry is needed.
  void add(Entries& entries, std::string_view key, Value value) { entries.emplace_back(std::string(key), std::move(value)); }
  void add(Entries& entries, ShapeName key, Value value) { add(entries, key.text, std::move(value)); }
  Value object(Entries entries) {
    Value out = Value::object();
    out.get_ref<Entries&>() = std::move(entries);
    return out;
  }
};

// The values refer to the arena, which must outlive them (see liquid::ContextArena).
class LiquidValues {
 public:
  using Value = liquid::Value;
  using Entries = std::vector<liquid::Object::Entry>;
  using Items = std::vector<Value>;

  explicit LiquidValues(liquid::ContextArena& arena) : arena_(arena) {}

  Value text(std::string text) { return arena_.keep_string(std::move(text)); }
  Value text(std::string_view text) { return arena_.keep_string(std::string(text)); }
  Value name(std::string_view name) { return text(name); }
  Value name(ShapeName name) { return text(name.text); }
  Value record_text(std::string& text) { return arena_.keep_string(std::move(text)); }
  // The template context's integers are indices and counts, far below 2^63.
  Value integer(std::uint64_t number) { return Value::integer(static_cast<std::int64_t>(number)); }
  Value signed_integer(std::int64_t number) { return Value::integer(number); }
  Items items(std::size_t size) {
    Items out;
    out.reserve(size);
    return out;
  }
  void push(Items& items, Value item) { items.push_back(std::move(item)); }
  Value array(Items items) { return arena_.keep_array(std::move(items)); }
  Entries entries(std::size_t size) {
    Entries out;
    out.reserve(size);
    return out;
  }
  void add(Entries& entries, std::string_view key, Value value) { entries.emplace_back(std::string(key), std::move(value)); }
  void add(Entries& entries, ShapeName key, Value value) { add(entries, key.text, std::move(value)); }
  Value object(Entries entries) { return arena_.keep_object(std::move(entries)); }

 private:
  liquid::ContextArena& arena_;
};

// Lists and dicts are filled in place, in `values`; texts of the records and their JSON are borrowed.
// The values refer to `values` and to the records, which must outlive them.
class JinjaValues {
 public:
  using Value = jinja::Value;
  using Entries = jinja::MapData*;
  using Items = jinja::ListData*;

  explicit JinjaValues(jinja::ContextValues& values) : values_(values) {}

  Value text(std::string text) { return values_.keep_text(std::move(text)); }
  Value text(std::string_view text) { return values_.keep_text(std::string(text)); }
  // One of the few names a shape repeats: a role, a kind, a tool's name. Each is kept once per render.
  Value name(std::string_view name);
  Value name(ShapeName name) {
    const std::string* kept = shape_names_[name.place];
    if (kept == nullptr) [[unlikely]] kept = keep_shape_name(name);
    return Value::borrowed_string(*kept);
  }
  Value record_text(std::string& text) { return Value::borrowed_string(text); }
  Value record_json(const json::Json& value) { return values_.convert(value); }
  // Indices and counts, far below 2^63.
  Value integer(std::uint64_t number) { return Value::integer(static_cast<std::int64_t>(number)); }
  Value signed_integer(std::int64_t number) { return Value::integer(number); }
  Items items(std::size_t size) { return &values_.start_list(size); }
  void push(Items& items, Value item) { jinja::ContextValues::append(*items, std::move(item)); }
  Value array(Items items) { return jinja::ContextValues::finish(*items); }
  Entries entries(std::size_t size) { return &values_.start_dict(size); }
  void add(Entries& entries, std::string_view key, Value value) {
    jinja::ContextValues::add(*entries, name(key), std::move(value));
  }
  void add(Entries& entries, ShapeName key, Value value) { jinja::ContextValues::add(*entries, name(key), std::move(value)); }
  Value object(Entries entries) { return jinja::ContextValues::finish(*entries); }

 private:
  // An open-addressed table of the names kept so far, on the library's hash of short texts.
  static constexpr std::size_t kNameSlots = 64;  // a power of two
  static std::size_t slot_of(std::string_view name) { return encoding::text_hash(name) & (kNameSlots - 1); }
  // Keeps `name`, which is not kept yet, in the free slot `slot`.
  Value keep_name(std::string_view name, std::size_t slot);
  const std::string* keep_shape_name(ShapeName name);

  jinja::ContextValues& values_;
  const std::string* names_[kNameSlots] = {};
  std::size_t name_count_ = 0;
  const std::string* shape_names_[std::size(kShapeNames)] = {};
};

inline jinja::Value JinjaValues::name(std::string_view name) {
  for (std::size_t i = slot_of(name);; i = (i + 1) & (kNameSlots - 1)) {
    const std::string* kept = names_[i];
    if (kept == nullptr) return keep_name(name, i);
    if (kept->size() == name.size() && encoding::same_bytes(*kept, name)) {
      return Value::borrowed_string(*kept);
    }
  }
}

// Apart from the hot path above: once per name and render.
[[gnu::noinline]] inline jinja::Value JinjaValues::keep_name(std::string_view name, std::size_t slot) {
  Value kept = text(name);
  // Kept at most half full, so that a miss ends soon; past that a name is simply kept again.
  if (2 * (name_count_ + 1) <= kNameSlots) {
    names_[slot] = &kept.str();
    ++name_count_;
  }
  return kept;
}

// Apart from the hot path of name(ShapeName): once per name and render.
[[gnu::noinline]] inline const std::string* JinjaValues::keep_shape_name(ShapeName name) {
  return shape_names_[name.place] = &text(name.text).str();
}

// [convert(item) for item in items].
template <class Builder, class Items, class Convert>
typename Builder::Value array_of(Builder& out, Items&& items, Convert convert) {
  auto values = out.items(items.size());
  for (auto& item : items) out.push(values, convert(item));
  return out.array(std::move(values));
}

}  // namespace orvane_tavrin::templating
