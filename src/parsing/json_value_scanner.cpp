/*
 * A byte-driven state machine that decides whether everything fed so far forms one complete JSON
 * value. Both feed and find_completion push each byte through step, which dispatches on state_;
 * begin_value opens a value, after_value reads what may follow one, and end_number checks a number
 * before closing it. The in_object_ stack records the open containers, so a completion is reported
 * only once it is empty. Numbers are measured through NumberMagnitude, so a number too large for a
 * double is never reported complete and fails once it ends. find_valid_json_value feeds a seed and
 * then searches the following text.
 */
#include "parsing/json_value_scanner.h"

#include "parsing/work_meter.h"

#include <algorithm>

namespace orvane_tavrin::parsing {
namespace {

// 2^1024 - 2^970: the midpoint between the largest double and 2^1024. A decimal at or above it
// rounds (half to even) to infinity, which the reader rejects as a number overflow.
constexpr std::string_view kOverflowDigits =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633"
    "02864166928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700"
    "69855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";
// The cap keeps exponent * 10 + digit from overflowing int64: 10^15 * 10 + 9 stays far below 2^63,
// and any exponent that large already overflows or underflows.
constexpr std::int64_t kOverflowExponent = 308;  // decimal exponent of that midpoint
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

bool is_json_whitespace(unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

int hex_digit(unsigned char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

}  // namespace

// Compares significant digits with the midpoint's one at a time, and the first difference fixes
// order for good. For "18…", '1' matches and '8' is above '7', so order becomes 1. Once every
// midpoint digit has matched, further zeros keep the value equal, and any other digit puts it
// above.
void JsonValueScanner::NumberMagnitude::significant_digit(char digit) {
  nonzero = true;
  if (order != 0) return;
  if (matched < kOverflowDigits.size()) {
    if (digit != kOverflowDigits[matched]) {
      order = digit < kOverflowDigits[matched] ? -1 : 1;
    } else {
      ++matched;
    }
  } else if (digit != '0') {
    order = 1;
  }
}

bool JsonValueScanner::NumberMagnitude::overflows() const {
  if (!nonzero) return false;
  // leading is the decimal exponent of the first significant digit: "123.4" has 3 integer digits,
  // giving 2. "0.005" has 2 fraction leading zeros, giving -3.
  const std::int64_t leading = int_digits > 0 ? int_digits - 1 : -(frac_leading_zeros + 1);
  const std::int64_t decimal_exponent = leading + (negative_exponent ? -exponent : exponent);
  // Only an equal exponent needs the digit comparison. For 1e309, leading 0 plus 309 exceeds 308,
  // so the number overflows.
  if (decimal_exponent != kOverflowExponent) return decimal_exponent > kOverflowExponent;
  // A proper prefix of the midpoint's digits is below it; the midpoint itself and above overflow.
  return order > 0 || (order == 0 && matched == kOverflowDigits.size());
}

std::optional<std::size_t> JsonValueScanner::find_completion(std::string_view text) {
  // Offsets are relative to this call's text, so earlier calls' entries are dropped.
  raw_controls_.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (state_ == State::Failed) return std::nullopt;
    if (state_ == State::String) {
      // The bulk of a value: string content that needs no state change.
      while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++i;
      }
      if (i == text.size()) break;
      // A raw control byte stays in the string and is recorded instead of failing; continue lets
      // the loop's increment move past it.
      if (static_cast<unsigned char>(text[i]) < 0x20) {
        raw_controls_.push_back(i);
        continue;
      }
    }
    step(static_cast<unsigned char>(text[i]));
    // Completion is reported only at a character boundary, never inside a UTF-8 sequence. Since
    // numbers count as complete after each digit, "12" completes after the "1".
    if (in_object_.empty() && complete() &&
        (i + 1 == text.size() || !is_continuation(static_cast<unsigned char>(text[i + 1])))) {
      return i + 1;
    }
  }
  return std::nullopt;
}

void JsonValueScanner::feed(std::string_view text) {
  work_meter::add(text.size());
  for (char c : text) {
    if (state_ == State::Failed) return;
    step(static_cast<unsigned char>(c));
  }
}

// Only number states that can end here count: Minus, Point, ExpMark and ExpSign still need a
// digit. A number too large for a double is not complete.
bool JsonValueScanner::complete() const {
  switch (state_) {
    case State::AfterValue:
    case State::Finished:
      return true;
    case State::Zero:
    case State::IntDigits:
    case State::FracDigits:
    case State::ExpDigits:
      return !number_.overflows();
    default:
      return false;
  }
}

void JsonValueScanner::close_value() { state_ = State::AfterValue; }

void JsonValueScanner::step(unsigned char b) {
  switch (state_) {
    case State::Start:
      if (b == 0xEF) {
        state_ = State::Bom2;
      } else {
        state_ = State::Value;
        // Re-reads the same byte as the first byte of the value.
        step(b);
      }
      return;
    case State::Bom2:
      state_ = b == 0xBB ? State::Bom3 : State::Failed;
      return;
    case State::Bom3:
      state_ = b == 0xBF ? State::Value : State::Failed;
      return;
    case State::Value:
    case State::ArrayFirst:
      if (is_json_whitespace(b)) return;
      // ']' is accepted only right after '['. After a comma the state is Value, and ']' fails in
      // begin_value, so "[1,]" is rejected.
      if (state_ == State::ArrayFirst && b == ']') {
        in_object_.pop_back();
        close_value();
        return;
      }
      begin_value(b);
      return;
    case State::ObjectFirst:
    case State::Key:
      if (is_json_whitespace(b)) return;
      // Likewise '}' ends only an empty object. After a comma the state is Key, which demands a
      // quote.
      if (state_ == State::ObjectFirst && b == '}') {
        in_object_.pop_back();
        close_value();
      } else if (b == '"') {
        state_ = State::String;
        string_is_key_ = true;
      } else {
        state_ = State::Failed;
      }
      return;
    case State::Colon:
      if (is_json_whitespace(b)) return;
      state_ = b == ':' ? State::Value : State::Failed;
      return;
    case State::AfterValue:
      after_value(b);
      return;
    case State::Finished:
    case State::Failed:
      return;
    case State::String:
      if (b == '"') {
        if (string_is_key_) {
          state_ = State::Colon;
        } else {
          close_value();
        }
      } else if (b == '\\') {
        state_ = State::Escape;
      }
      return;
    case State::Escape:
      switch (b) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          state_ = State::String;
          return;
        case 'u':
          state_ = State::Hex;
          hex_value_ = 0;
          hex_digits_ = 0;
          return;
        default:
          state_ = State::Failed;
          return;
      }
    case State::Hex:
    case State::LowHex: {
      const int digit = hex_digit(b);
      if (digit < 0) {
        state_ = State::Failed;
        return;
      }
      hex_value_ = hex_value_ * 16 + static_cast<std::uint32_t>(digit);
      if (++hex_digits_ < 4) return;
      const bool high = hex_value_ >= 0xD800 && hex_value_ <= 0xDBFF;
      const bool low = hex_value_ >= 0xDC00 && hex_value_ <= 0xDFFF;
      if (state_ == State::LowHex) {
        state_ = low ? State::String : State::Failed;
      } else if (high) {
        state_ = State::LowBackslash;  // a high surrogate must be followed by a low one
      } else {
        state_ = low ? State::Failed : State::String;
      }
      return;
    }
    case State::LowBackslash:
      state_ = b == '\\' ? State::LowU : State::Failed;
      return;
    case State::LowU:
      if (b == 'u') {
        state_ = State::LowHex;
        hex_value_ = 0;
        hex_digits_ = 0;
      } else {
        state_ = State::Failed;
      }
      return;
    case State::Literal:
      // literal_ walks the expected bytes; reaching its terminator closes the value. For example,
      // "t" sets "rue", and the 'e' brings literal_ to its end.
      if (static_cast<char>(b) != *literal_) {
        state_ = State::Failed;
      } else if (*++literal_ == '\0') {
        close_value();
      }
      return;
    case State::Minus:
      if (b == '0') {
        state_ = State::Zero;
      } else if (is_digit(b)) {
        state_ = State::IntDigits;
        number_.int_digits = 1;
        number_.significant_digit(static_cast<char>(b));
      } else {
        state_ = State::Failed;
      }
      return;
    case State::Zero:
    case State::IntDigits:
    case State::FracDigits:
      // A digit after a leading zero goes to after_value, which rejects digits, so "01" fails.
      if (is_digit(b) && state_ == State::Zero) {
        end_number(b);  // a leading zero ends its number; the next digit cannot follow it
      } else if (is_digit(b) && state_ == State::IntDigits) {
        ++number_.int_digits;
        number_.significant_digit(static_cast<char>(b));
      } else if (is_digit(b)) {
        // Fraction zeros before the first non-zero digit only shift the leading exponent; every
        // digit from the first non-zero one on is compared.
        if (number_.nonzero || b != '0') {
          number_.significant_digit(static_cast<char>(b));
        } else {
          ++number_.frac_leading_zeros;
        }
      } else if (b == '.' && state_ != State::FracDigits) {
        state_ = State::Point;
      } else if (b == 'e' || b == 'E') {
        state_ = State::ExpMark;
      } else {
        // Any other byte ends the number and is read again as the byte after a value.
        end_number(b);
      }
      return;
    case State::Point:
      if (!is_digit(b)) {
        state_ = State::Failed;
        return;
      }
      state_ = State::FracDigits;
      if (number_.nonzero || b != '0') {
        number_.significant_digit(static_cast<char>(b));
      } else {
        ++number_.frac_leading_zeros;
      }
      return;
    case State::ExpMark:
      if (b == '+' || b == '-') {
        number_.negative_exponent = b == '-';
        state_ = State::ExpSign;
        return;
      }
      [[fallthrough]];
    case State::ExpSign:
    case State::ExpDigits:
      if (is_digit(b)) {
        state_ = State::ExpDigits;
        // Exponent digits accumulate with saturation: "e400" gives 400, while twenty nines stop at
        // kExponentCap.
        number_.exponent = std::min(number_.exponent * 10 + (b - '0'), kExponentCap);
      } else if (state_ == State::ExpDigits) {
        end_number(b);
      } else {
        state_ = State::Failed;
      }
      return;
  }
}

void JsonValueScanner::begin_value(unsigned char b) {
  switch (b) {
    case '"':
      state_ = State::String;
      string_is_key_ = false;
      return;
    case '[':
    case '{':
      in_object_.push_back(b == '{');
      state_ = b == '{' ? State::ObjectFirst : State::ArrayFirst;
      return;
    case 't':
      literal_ = "rue";
      state_ = State::Literal;
      return;
    case 'f':
      literal_ = "alse";
      state_ = State::Literal;
      return;
    case 'n':
      literal_ = "ull";
      state_ = State::Literal;
      return;
    case '-':
      number_ = NumberMagnitude();
      state_ = State::Minus;
      return;
    default:
      if (!is_digit(b)) {
        state_ = State::Failed;
        return;
      }
      number_ = NumberMagnitude();
      // An unsigned number starts in Minus, which reads its first digit, so "5" and "-5" share one
      // path.
      state_ = State::Minus;  // a number without a sign reads on as after one
      step(b);
      return;
  }
}

void JsonValueScanner::end_number(unsigned char next) {
  // A number too large for a double makes the whole scan fail, not just this value.
  if (number_.overflows()) {
    state_ = State::Failed;
    return;
  }
  close_value();
  after_value(next);
}

void JsonValueScanner::after_value(unsigned char b) {
  if (is_json_whitespace(b)) return;
  if (in_object_.empty()) {
    // The reader takes a NUL byte for the end of its input.
    state_ = b == '\0' ? State::Finished : State::Failed;
    return;
  }
  const bool object = in_object_.back();
  if (b == ',') {
    // A comma in an object expects a key; in an array it expects a value, which rejects ']'.
    state_ = object ? State::Key : State::Value;
  } else if ((b == '}' && object) || (b == ']' && !object)) {
    in_object_.pop_back();
    close_value();
  } else {
    state_ = State::Failed;
  }
}

// Each call builds a new scanner, and the seed is fed without checking for completion, so the
// returned offset is never 0.
std::optional<std::size_t> find_valid_json_value(std::string_view seed, std::string_view text) {
  JsonValueScanner scanner;
  scanner.feed(seed);
  return scanner.find_completion(text);
}

}  // namespace orvane_tavrin::parsing
