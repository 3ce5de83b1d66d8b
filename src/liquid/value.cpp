#include "liquid/value.h"

namespace orvane_tavrin::liquid {
namespace {

constexpr std::size_t kIndexThreshold = 12;

}  // namespace

std::uint64_t RangeValue::size() const {
  if (last < first) return 0;
  const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
  return span == UINT64_MAX ? UINT64_MAX : span + 1;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.data_ = b;
  return v;
}

Value Value::integer(std::int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.data_ = i;
  return v;
}

Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Float;
  v.data_ = d;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.data_ = std::make_shared<const std::string>(std::move(s));
  return v;
}

Value Value::borrowed_string(const std::string& s) {
  Value v;
  v.kind_ = Kind::String;
  v.data_ = &s;
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.kind_ = Kind::Array;
  v.data_ = std::make_shared<const Array>(std::move(items));
  return v;
}

// The aliasing constructor with an empty owner: a pointer that copies without a count.
Value Value::borrowed_array(const Array& items) {
  Value v;
  v.kind_ = Kind::Array;
  v.data_ = ArrayPtr(std::shared_ptr<void>(), &items);
  return v;
}

Value Value::borrowed_object(const Object& object) {
  Value v;
  v.kind_ = Kind::Object;
  v.data_ = ObjectPtr(std::shared_ptr<void>(), &object);
  return v;
}

Value Value::object(std::shared_ptr<const Object> object) {
  Value v;
  v.kind_ = Kind::Object;
  v.data_ = std::move(object);
  return v;
}

Value Value::range(std::int64_t first, std::int64_t last) {
  Value v;
  v.kind_ = Kind::Range;
  v.data_ = RangeValue{first, last};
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
  Value v;
  v.kind_ = Kind::Drop;
  v.data_ = std::move(drop);
  return v;
}

Object::Object(std::vector<Entry> entries) {
  const bool large = entries.size() > kIndexThreshold;
  if (!large) {
    // Kept as given unless a key repeats: converting a context builds many small objects.
    bool repeats = false;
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
  for (const auto& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

}  // namespace orvane_tavrin::liquid
