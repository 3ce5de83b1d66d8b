// JSON text rules shared by the library: compact writing and order-keeping reading over ordered_json.
#pragma once

#include <nlohmann/json.hpp>

#include "memory/pool.h"
#include "memory/stack_room.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane_tavrin::json {

// Order-keeping JSON whose containers live in the per-thread pool: a render builds and drops hundreds.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t,
                                  double, memory::PoolAllocator>;

// Appends `text` as the inside of a JSON string literal: only the quotation mark, the backslash and
// U+0000..U+001F are escaped (\b \t \n \f \r, else \u00xx in lower-case hex); everything else is copied.
void append_escaped(std::string& out, std::string_view text);
// Whether append_escaped would write `text` other than as it is.
bool escapes_any(std::string_view text);

// Appends the shortest decimal text that reads back to `value`, in the form Python's repr uses:
// a ".0" for whole numbers, an exponent from 1e16 up and below 1e-4 ("1e+16", "1.5e-05"),
// "inf", "-inf" and "nan" for the non-finite values (which are not JSON).
void append_shortest_double(std::string& out, double value);

// Appends finite `value` positionally from its shortest round-trip digits, padded with zeros, with
// ".0" when it has no fraction: 1.5, 2.0, 100000000000000000000000.0 (1e23), 0.0000001.
void append_positional_double(std::string& out, double value);

// How a writer lays out its separators: ", " and ": " when spaced, "," and ":" when compact.
enum class Spacing { Compact, Spaced };

// The one writer of JSON text: string escaping, numbers and separators. A writer of some kind of
// value walks it and calls these for its pieces, so every JSON text of the library follows the same
// rules. Containers check the thread's stack before each level, since their callers recurse.
class TextWriter {
 public:
  // `too_deep` reports a container nested deeper than the thread's stack allows; it must throw.
  TextWriter(std::string& out, Spacing spacing, void (*too_deep)()) : out_(out), spacing_(spacing), too_deep_(too_deep) {}

  void null() { out_ += "null"; }
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  void integer(std::int64_t value) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  void integer(std::uint64_t value) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  // `value` must be finite: what stands for the others is the caller's choice.
  void finite_number(double value) { append_shortest_double(out_, value); }
  void string(std::string_view text) {
    out_ += '"';
    append_escaped(out_, text);
    out_ += '"';
  }

  // [write_item(item), ...].
  template <class Items, class WriteItem>
  void array(const Items& items, WriteItem&& write_item) {
    enter();
    out_ += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) item_separator();
      first = false;
      write_item(item);
    }
    out_ += ']';
  }
  // {key_of(entry): write_value(entry), ...}; key_of may throw for a key JSON cannot hold.
  template <class Entries, class KeyOf, class WriteValue>
  void object(const Entries& entries, KeyOf&& key_of, WriteValue&& write_value) {
    enter();
    out_ += '{';
    bool first = true;
    for (const auto& entry : entries) {
      const std::string_view key = key_of(entry);
      if (!first) item_separator();
      first = false;
      string(key);
      if (spacing_ == Spacing::Spaced) {
        out_ += ": ";
        ++spaces_;
      } else {
        out_ += ':';
      }
      write_value(entry);
    }
    out_ += '}';
  }

  // How many spaces the separators added: the text's length less this is the compact length.
  std::size_t spaces() const { return spaces_; }

 private:
  void enter() {
    if (!memory::stack_room()) too_deep_();
  }
  void item_separator() {
    if (spacing_ == Spacing::Spaced) {
      out_ += ", ";
      ++spaces_;
    } else {
      out_ += ',';
    }
  }

  std::string& out_;
  Spacing spacing_;
  void (*too_deep_)();
  std::size_t spaces_ = 0;
};

// The writer's failure: a value nested deeper than the calling thread's stack lets it walk.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compact JSON text (no whitespace between tokens), keys in the object's order; integers keep their
// digits, floats use append_shortest_double. Non-finite floats are written as null. Throws WriteError
// when the thread's stack runs short.
std::string write_compact(const Json& value);
void append_compact(std::string& out, const Json& value);

// The compact text with one space after each separator: ", " between items, ": " after a key.
std::string write_spaced(const Json& value);
void append_spaced(std::string& out, const Json& value);

// The one bound on how deeply values nest: arrays and objects nest at most this deep in text the
// library reads, and every engine renders any value the reader accepts, so a valid configuration
// never fails in only some templates. Every built-in template renders a value this deep on a thread
// with 1 MiB of stack; the nested-value Vorn 5 template makes one macro call per level of a tool
// parameter, which the Jinja bound on nested calls (500) must also hold.
constexpr int kMaxNesting = 400;

// Empties `value` children first. The library's destructor gathers the children of every non-empty
// container onto a heap stack, so a render's many small values each cost an allocation to destroy;
// emptied, they cost none. Nesting past a few dozen levels is left to the destructor.
void clear_tree(Json& value);

// The reader's failure: what was wrong and where ("parse error at line 1, column 2: ...").
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one JSON value (only whitespace may follow it). A repeated key keeps its first position and its
// last value. Throws ParseError on bad text or nesting deeper than `max_nesting`: kMaxNesting for any
// text from outside; a text the library wrote around such a value may nest a few levels more.
Json parse(std::string_view text, int max_nesting = kMaxNesting);
// The same without first trying the quick reader (common_reader.h), for a caller that has.
Json parse_full(std::string_view text, int max_nesting = kMaxNesting);

}  // namespace orvane_tavrin::json
