/*
 * Builds engine values through static factories that set a kind tag and a payload, and builds
 * objects that keep insertion order while collapsing repeated keys. Scalars and ranges live inline
 * in the union; owned strings, arrays, objects and drops sit behind a shared pointer held by the
 * value, while borrowed ones store only the raw address. Object lookups scan linearly, or go
 * through a hash index of key views into the entry vector for larger objects.
 */
#include "liquid/value.h"

namespace orvane_tavrin::liquid {
namespace {

// Objects with more than this many entries, so 13 or more, get a hash index; up to 12 are searched
// linearly.
constexpr std::size_t kIndexThreshold = 12;

}  // namespace

std::uint64_t RangeValue::size() const {
  if (last < first) return 0;
  const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
  // The span reaches 2^64 − 1 only for (INT64_MIN..INT64_MAX), whose true size 2^64 does not fit,
  // so it saturates instead of wrapping to 0; (1..5) gives span 4 and size 5.
  return span == UINT64_MAX ? UINT64_MAX : span + 1;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.data_.b = b;
  return v;
}

Value Value::integer(std::int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.data_.i = i;
  return v;
}

Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Float;
  v.data_.d = d;
  return v;
}

Value Value::string(std::string s) {
  auto owned = std::make_shared<const std::string>(std::move(s));
  const void* text = owned.get();
  return Value(Kind::String, text, std::move(owned));
}

Value Value::borrowed_string(const std::string& s) { return Value(Kind::String, &s, nullptr); }

Value Value::array(Array items) {
  auto owned = std::make_shared<const Array>(std::move(items));
  const void* array = owned.get();
  return Value(Kind::Array, array, std::move(owned));
}

Value Value::borrowed_array(const Array& items) { return Value(Kind::Array, &items, nullptr); }

Value Value::borrowed_object(const Object& object) { return Value(Kind::Object, &object, nullptr); }

Value Value::object(std::shared_ptr<const Object> object) {
  const void* held = object.get();
  return Value(Kind::Object, held, std::move(object));
}

Value Value::range(std::int64_t first, std::int64_t last) {
  Value v;
  v.kind_ = Kind::Range;
  v.data_.range = RangeValue{first, last};
  return v;
}

Value Value::blank() {
  Value v;
  v.kind_ = Kind::Blank;
  return v;
}

Value Value::empty() {
  Value v;
  v.kind_ = Kind::Empty;
  return v;
}

Value Value::drop(std::shared_ptr<const Drop> drop) {
  const void* held = drop.get();
  return Value(Kind::Drop, held, std::move(drop));
}

Object::Object(std::vector<Entry> entries) {
  const bool large = entries.size() > kIndexThreshold;
  if (!large) {
    // Kept as given unless a key repeats: converting a context builds many small objects.
    bool repeats = false;
    // A quadratic duplicate check is cheap at 12 or fewer entries; any repeat sends the object
    // through the deduplicating path below.
    for (std::size_t i = 1; i < entries.size() && !repeats; ++i) {
      for (std::size_t j = 0; j < i && !repeats; ++j) repeats = entries[j].first == entries[i].first;
    }
    if (!repeats) {
      entries_ = std::move(entries);
      return;
    }
  }
  entries_.reserve(entries.size());
  std::unordered_map<std::string_view, std::size_t> seen;
  for (auto& entry : entries) {
    Value* existing = nullptr;
    if (large) {
      auto it = seen.find(entry.first);
      if (it != seen.end()) existing = &entries_[it->second].second;
    } else {
      for (auto& e : entries_) {
        if (e.first == entry.first) existing = &e.second;
      }
    }
    // A repeat overwrites the stored value in place, so entries a:1, b:2, a:3 become a:3, b:2.
    if (existing != nullptr) {
      *existing = std::move(entry.second);
      continue;
    }
    entries_.push_back(std::move(entry));
    // The vector's buffer is reserved, so views into earlier keys stay valid.
    if (large) seen.emplace(entries_.back().first, entries_.size() - 1);
  }
  if (large) index_ = std::move(seen);
}

const Value* Object::find(std::string_view key) const {
  if (!index_.empty()) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  // The first byte is compared inline, so that keys of the same length rarely cost a memcmp call.
  for (const auto& e : entries_) {
    if (e.first.size() == key.size() && (key.empty() || (e.first[0] == key[0] && e.first == key)))
      return &e.second;
  }
  return nullptr;
}

}  // namespace orvane_tavrin::liquid
