// The typed reader of render configurations. Each record is described once, by a table of its fields
// (key, reader, what a missing value means); one walk reads any record from its object form or its
// array form and reports the first fault as a ReadError at the path of the value at fault.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json_text.h"
#include "templating/enums.h"
#include "templating/read_error.h"
#include "encoding/same_bytes.h"
#include "templating/value_view.h"

namespace orvane_tavrin::templating::reading {

using json::Json;

// The state of one reading: how deep the value being read sits, and the nesting of recursive
// records. A fault is thrown as a Reader::Fault that gathers its path while it unwinds through the
// segments entered with `at`; read_from_view turns it into a ReadError. The first fault ends the
// reading.
class Reader {
 public:
  struct Fault {
    std::vector<ReadError::Segment> reversed_path;  // innermost segment first
    std::string message;
  };

  // Runs `read` one path segment deeper: the value of an object entry (a std::string_view key, a view
  // into the value being read) or an array element (a std::size_t index). Nothing is recorded on the
  // way in; the segment is copied only into a fault.
  template <class Segment, class Read>
  void at(Segment segment, Read&& read) {
    static_assert(std::is_same_v<Segment, std::string_view> || std::is_same_v<Segment, std::size_t>);
    ++depth_;
    try {
      read();
    } catch (Fault& fault) {
      if constexpr (std::is_same_v<Segment, std::string_view>) {
        fault.reversed_path.emplace_back(std::string(segment));
      } else {
        fault.reversed_path.emplace_back(segment);
      }
      throw;
    }
    --depth_;
  }

  // Counts one level of a record that can hold itself; past `limit` levels the reading fails at the
  // current path with `message`, before the stack can run out.
  class Nested {
   public:
    Nested(Reader& reader, std::size_t limit, std::string_view message);
    ~Nested() { --reader_.nesting_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Reader& reader_;
  };

  // The containers around the value being read.
  std::size_t depth() const { return depth_; }

  [[noreturn]] void fail(std::string message) const;
  // "invalid type: {found}, expected {expected}".
  [[noreturn]] void fail_type(const ValueView& found, std::string_view expected) const;

 private:
  std::size_t depth_ = 0;
  std::size_t nesting_ = 0;
};

// How a value found in a fault is named: null, boolean `true`, integer `-1`, floating point `1.5`,
// string "a" (quoted and escaped), sequence, map.
std::string describe(const ValueView& value);

// Values by type. Every other reader is built from these.
void read_value(const ValueView& value, bool& out, Reader& reader);
void read_value(const ValueView& value, std::string& out, Reader& reader);
// A view onto the string inside `value` ("a borrowed string"): no copy.
void read_value(const ValueView& value, std::string_view& out, Reader& reader);
// A non-negative integer that fits a machine word ("usize").
void read_value(const ValueView& value, std::size_t& out, Reader& reader);
// A JSON object, taken whole with its key order ("a map").
void read_value(const ValueView& value, Json& out, Reader& reader);

// An enumeration: a string, ASCII letters lower-cased, one of the accepted texts.
template <class E>
  requires std::is_enum_v<E> && requires { EnumTable<E>::texts; }
void read_value(const ValueView& value, E& out, Reader& reader) {
  if (!value.is_string()) reader.fail_type(value, "a string");
  std::string error;
  if (auto parsed = enum_from_text<E>(value.string(), error)) {
    out = *parsed;
    return;
  }
  reader.fail(std::move(error));
}

// An optional value: null is absent; anything else is read as the inner type, with no path segment.
template <class T>
void read_value(const ValueView& value, std::optional<T>& out, Reader& reader) {
  if (value.is_null()) {
    out.reset();
    return;
  }
  read_value(value, out.emplace(), reader);
}
// The same for a string, made at its size in one step.
void read_value(const ValueView& value, std::optional<std::string>& out, Reader& reader);

// A list: a JSON array, one entry per element, each read at its index.
template <class T, class Allocator>
void read_value(const ValueView& value, std::vector<T, Allocator>& out, Reader& reader) {
  if (!value.is_array()) reader.fail_type(value, "a sequence");
  out.clear();
  const std::size_t size = value.size();
  out.reserve(size);
  for (std::size_t index = 0; index < size; ++index) {
    reader.at(index, [&] { read_value(value.element(index), out.emplace_back(), reader); });
  }
}

// What a record does when a field's value is not given.
enum class Missing : std::uint8_t {
  Fails,           // "missing field" in the object form, "invalid length" in a short array form
  AbsentInObject,  // an optional value: its key may be left out, but its array position may not
  TakesDefault,    // keeps the record's default in both forms
};

// Keys that are no field name: a fault, or passed over.
enum class UnknownKeys : std::uint8_t { Reject, Ignore };

template <class R>
struct Field {
  std::string_view key;  // also the name in messages; the table order is the array form's order
  void (*read)(const ValueView& value, R& record, Reader& reader);
  Missing missing;
};

template <class R>
struct RecordShape {
  std::string_view name;  // "Message" in "struct Message" and "struct Message with 5 elements"
  std::span<const Field<R>> fields;
  UnknownKeys unknown_keys;
  std::uint64_t required;  // one bit per field whose key Missing::Fails, by table position
  // By key size (the last slot for every size from it on), the fields whose key has that size.
  std::array<std::uint64_t, 32> by_size;
};

namespace detail {

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};

std::string unknown_field_message(std::string_view key, const std::vector<std::string_view>& keys);
std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);
std::string short_array_message(std::size_t position, std::string_view record, std::size_t field_count);
std::string long_array_message(std::size_t length);
[[noreturn]] void throw_read_error(Reader::Fault&& fault);

template <class R>
std::vector<std::string_view> keys_of(const RecordShape<R>& shape) {
  std::vector<std::string_view> keys;
  for (const auto& field : shape.fields) keys.push_back(field.key);
  return keys;
}

// Field keys are never empty. Size and first byte settle most mismatches without a memcmp call.
inline bool is_field_key(std::string_view field_key, std::string_view key) {
  return field_key.size() == key.size() && field_key[0] == key[0] && encoding::same_bytes(field_key, key);
}

template <class R>
void read_object_form(const ValueView& object, R& out, Reader& reader, const RecordShape<R>& shape) {
  // Entries are walked as stored: a value built outside the JSON text reader may repeat a key.
  std::uint64_t seen = 0;
  object.for_each_entry([&](std::string_view key, const ValueView& value) {
    std::size_t index = shape.fields.size();
    for (std::uint64_t candidates = shape.by_size[std::min(key.size(), shape.by_size.size() - 1)]; candidates != 0;
         candidates &= candidates - 1) {
      const auto candidate = static_cast<std::size_t>(std::countr_zero(candidates));
      if (is_field_key(shape.fields[candidate].key, key)) {
        index = candidate;
        break;
      }
    }
    if (index == shape.fields.size()) {
      if (shape.unknown_keys == UnknownKeys::Ignore) {
        value.pass_over(reader.depth() + 1);
        return;
      }
      reader.at(key, [&] { reader.fail(unknown_field_message(key, keys_of(shape))); });
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (seen & bit) reader.fail(duplicate_field_message(key));
    seen |= bit;
    reader.at(key, [&] { shape.fields[index].read(value, out, reader); });
  });
  // The first missing field in table order is the lowest bit left.
  if (const std::uint64_t missing = shape.required & ~seen) {
    reader.fail(missing_field_message(shape.fields[static_cast<std::size_t>(std::countr_zero(missing))].key));
  }
}

template <class R>
void read_array_form(const ValueView& elements, R& out, Reader& reader, const RecordShape<R>& shape) {
  const std::size_t size = elements.size();
  for (std::size_t index = 0; index < shape.fields.size(); ++index) {
    const auto& field = shape.fields[index];
    if (index >= size) {
      if (field.missing == Missing::TakesDefault) continue;
      reader.fail(short_array_message(index, shape.name, shape.fields.size()));
    }
    reader.at(index, [&] { field.read(elements.element(index), out, reader); });
  }
  if (size > shape.fields.size()) reader.fail(long_array_message(size));
}

}  // namespace detail

// A table entry for the member `Member`, read by the `read_value` of the member's type.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Record> field(std::string_view key, Missing missing) {
  using R = typename detail::MemberOf<decltype(Member)>::Record;
  return {key, [](const ValueView& value, R& record, Reader& reader) { read_value(value, record.*Member, reader); },
          missing};
}

// The seen-key mask of the object form has one bit per field.
template <class R, std::size_t N>
consteval RecordShape<R> record_shape(std::string_view name, const Field<R> (&fields)[N],
                                      UnknownKeys unknown_keys = UnknownKeys::Reject) {
  static_assert(N > 0 && N <= 64, "a record has 1 to 64 fields");
  std::uint64_t required = 0;
  std::array<std::uint64_t, 32> by_size{};
  for (std::size_t index = 0; index < N; ++index) {
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (fields[index].missing == Missing::Fails) required |= bit;
    by_size[std::min(fields[index].key.size(), by_size.size() - 1)] |= bit;
  }
  return {name, fields, unknown_keys, required, by_size};
}

// Reads a record: the object form, the array form, or a fault naming "struct {name}". The record
// starts from its defaults; only the fields given are overwritten.
template <class R>
void read_record(const ValueView& value, R& out, Reader& reader, const RecordShape<R>& shape) {
  const ValueKind kind = value.kind();
  if (kind == ValueKind::Object) {
    detail::read_object_form(value, out, reader, shape);
  } else if (kind == ValueKind::Array) {
    detail::read_array_form(value, out, reader, shape);
  } else {
    reader.fail_type(value, "struct " + std::string(shape.name));
  }
}

// Reads a whole value with an empty starting path; throws ReadError on the first fault.
template <class T>
T read_from_view(ValueView value) {
  Reader reader;
  T out{};
  try {
    read_value(value, out, reader);
  } catch (Reader::Fault& fault) {
    detail::throw_read_error(std::move(fault));
  }
  return out;
}

// The texts read are lent by `value` (see Text), so it must outlive the result: not a temporary.
template <class T>
T read_from_json(const Json& value) {
  return read_from_view<T>(view_of(value));
}
template <class T>
T read_from_json(Json&& value) = delete;

}  // namespace orvane_tavrin::templating::reading
