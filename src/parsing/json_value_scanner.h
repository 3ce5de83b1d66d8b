// Incremental test for "is everything fed so far one complete JSON value?", with the answers of
// the strict JSON reader (RFC 8259 as nlohmann::json::accept reads it) but for one leniency:
// control characters inside strings are read as themselves (raw_controls.h). Linear in the text
// fed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvane_tavrin::parsing {

class JsonValueScanner {
 public:
  // Feeds `text` after everything fed before. Returns the offset just past the first character of
  // `text` after which all text fed forms one complete JSON value (whitespace around it allowed);
  // the scanner then stands at that offset and the rest of `text` is not read. Returns nullopt when
  // `text` runs out first, having read all of it. `text` must be valid UTF-8.
  std::optional<std::size_t> find_completion(std::string_view text);

  // Feeds `text` without looking for a completion.
  void feed(std::string_view text);

  // Offsets, in the text of the last find_completion, of the control characters it read inside
  // strings: they must be escaped wherever that text is handed on as JSON.
  std::span<const std::size_t> raw_controls() const { return raw_controls_; }

  // Back to the state of no text fed.
  void reset() { *this = JsonValueScanner(); }

  // No continuation of the text fed can be a JSON value.
  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State : std::uint8_t {
    Start,         // nothing fed: a byte-order mark may come first
    Bom2,          // after the first byte of a byte-order mark
    Bom3,          // after its second byte
    Value,         // a value must follow
    ArrayFirst,    // after '[': a value or ']'
    ObjectFirst,   // after '{': a key or '}'
    Key,           // after ',' in an object: a key
    Colon,         // after a key
    AfterValue,    // a value ended
    Finished,      // a NUL ended the input after a complete value: nothing later counts
    String,        // inside a string
    Escape,        // after a backslash in a string
    Hex,           // inside \uXXXX
    LowBackslash,  // after a high surrogate escape: '\' must follow
    LowU,          // ... then 'u'
    LowHex,        // inside the low surrogate's \uXXXX
    Literal,       // inside true, false or null
    Minus,         // number: after '-'
    Zero,          // number: integer part "0"
    IntDigits,     // number: integer part starting 1-9
    Point,         // number: after '.'
    FracDigits,    // number: fraction digits
    ExpMark,       // number: after 'e' or 'E'
    ExpSign,       // number: after the exponent's sign
    ExpDigits,     // number: exponent digits
    Failed,
  };

  // Enough of a number to tell whether reading it as a double overflows, which the reader
  // rejects.
  struct NumberMagnitude {
    std::int64_t int_digits = 0;          // digits of the integer part when it is not "0"
    std::int64_t frac_leading_zeros = 0;  // zeros after the point before the first non-zero digit
    std::int64_t exponent = 0;            // saturated
    bool negative_exponent = false;
    bool nonzero = false;
    // Significant digits compared with those of the smallest decimal that rounds to infinity.
    std::size_t matched = 0;
    int order = 0;  // -1 below, 0 equal so far, 1 above

    void significant_digit(char digit);
    bool overflows() const;
  };

  void step(unsigned char byte);
  void begin_value(unsigned char byte);
  void after_value(unsigned char byte);
  void end_number(unsigned char next);
  void close_value();
  bool complete() const;

  State state_ = State::Start;
  bool string_is_key_ = false;
  std::uint32_t hex_value_ = 0;
  std::uint8_t hex_digits_ = 0;
  const char* literal_ = nullptr;  // the rest of the literal still expected
  NumberMagnitude number_;
  std::vector<bool> in_object_;  // open containers, innermost last: object (true) or array
  std::vector<std::size_t> raw_controls_;
};

// The offset just past the first character of `text` after which `seed` followed by `text` up to
// there is one complete JSON value (whitespace around it allowed); nullopt when there is none.
// The seed alone is never tried, so an offset is at least 1.
std::optional<std::size_t> find_valid_json_value(std::string_view seed, std::string_view text);

}  // namespace orvane_tavrin::parsing
