// Builders of template values. A shape of the context is written once against this small interface,
// and each engine gets it as its own values: JSON for the renderer's JSON context, Liquid and Jinja
// values built straight into a render's arena. `json` takes a JSON value whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jinja/context_values.h"
#include "json/json_text.h"
#include "liquid/json_convert.h"
#include "liquid/value.h"

namespace orvane_tavrin::templating {

class JsonValues {
 public:
  using Value = json::Json;
  using Entries = json::Json::object_t;

  Value text(std::string text) { return Value(std::move(text)); }
  Value text(std::string_view text) { return Value(std::string(text)); }
  Value integer(std::uint64_t number) { return Value(number); }
  Value signed_integer(std::int64_t number) { return Value(number); }
  Value json(json::Json value) { return value; }
  Value array(std::vector<Value> items) {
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

  explicit LiquidValues(liquid::ContextArena& arena) : arena_(arena) {}

  Value text(std::string text) { return arena_.keep_string(std::move(text)); }
  Value text(std::string_view text) { return arena_.keep_string(std::string(text)); }
  // The template context's integers are indices and counts, far below 2^63.
  Value integer(std::uint64_t number) { return Value::integer(static_cast<std::int64_t>(number)); }
  Value signed_integer(std::int64_t number) { return Value::integer(number); }
  Value array(std::vector<Value> items) { return arena_.keep_array(std::move(items)); }
  Entries entries(std::size_t size) {
    Entries out;
    out.reserve(size);
    return out;
  }
  void add(Entries& entries, std::string_view key, Value value) { entries.emplace_back(std::string(key), std::move(value)); }
  Value object(Entries entries) { return arena_.keep_object(std::move(entries)); }

 private:
  liquid::ContextArena& arena_;
};

// The values refer to `values`, which must outlive them.
class JinjaValues {
 public:
  using Value = jinja::Value;
  using Entries = std::vector<std::pair<Value, Value>>;

  explicit JinjaValues(jinja::ContextValues& values) : values_(values) {}

  Value text(std::string text) { return values_.keep_text(std::move(text)); }
  Value text(std::string_view text) { return values_.keep_text(std::string(text)); }
  // Indices and counts, far below 2^63.
  Value integer(std::uint64_t number) { return Value::integer(static_cast<std::int64_t>(number)); }
  Value signed_integer(std::int64_t number) { return Value::integer(number); }
  Value json(json::Json value) { return values_.keep_json(std::move(value)); }
  Value array(std::vector<Value> items) { return values_.list(items); }
  Entries entries(std::size_t size) {
    Entries out;
    out.reserve(size);
    return out;
  }
  void add(Entries& entries, std::string_view key, Value value) { entries.emplace_back(key_of(key), std::move(value)); }
  Value object(Entries entries) { return values_.dict(entries); }

 private:
  // A shape has a handful of distinct keys; each is kept once per render.
  Value key_of(std::string_view key) {
    for (const auto& [text, value] : keys_) {
      // Keys of one length mostly differ in their first byte: comparing it first spares a memcmp.
      if (text.size() == key.size() && (key.empty() || text[0] == key[0]) && text == key) return value;
    }
    Value kept = text(key);
    keys_.emplace_back(kept.str(), kept);  // the view refers to the kept text
    return kept;
  }

  jinja::ContextValues& values_;
  std::vector<std::pair<std::string_view, Value>> keys_;
};

// [convert(item) for item in items].
template <class Builder, class Item, class Convert>
typename Builder::Value array_of(Builder& out, std::vector<Item>& items, Convert convert) {
  std::vector<typename Builder::Value> values;
  values.reserve(items.size());
  for (auto& item : items) values.push_back(convert(item));
  return out.array(std::move(values));
}

}  // namespace orvane_tavrin::templating
