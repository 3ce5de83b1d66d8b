#include "json/common_reader.h"

#include <cstdint>
#include <string>
#include <utility>

#include "json/byte_scan.h"
#include "json/object_filler.h"
#include "memory/stack_room.h"

namespace orvane_tavrin::json {
namespace {

// Deeper text is rare; the full reader bounds it.
constexpr int kCommonDepth = 64;
// 18 digits always fit both 64-bit integer types.
constexpr std::size_t kCommonDigits = 18;

class CommonReader {
 public:
  explicit CommonReader(std::string_view text) : text_(text) {}

  std::optional<Json> read() {
    Json out;
    skip_space();
    if (!value(out, 0)) return std::nullopt;
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return out;
  }

 private:
  void skip_space() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool word(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }

  bool value(Json& out, int depth) {
    if (at_ == text_.size()) return false;
    switch (text_[at_]) {
      // Past the quick reader's depth, or short of stack on the caller's thread, the full reader
      // takes over: it keeps its open containers on the heap.
      case '{': return depth < kCommonDepth && memory::stack_room() && object(out, depth + 1);
      case '[': return depth < kCommonDepth && memory::stack_room() && array(out, depth + 1);
      case '"': {
        std::string_view text;
        if (!string(text)) return false;
        out = Json(text);
        return true;
      }
      case 't': out = true; return word("true");
      case 'f': out = false; return word("false");
      case 'n': out = nullptr; return word("null");
      default: return integer(out);
    }
  }

  // The items of an object or array up to `close`, each read by `item`, separated by commas.
  template <class ReadItem>
  bool items(char close, ReadItem item) {
    ++at_;  // the opening bracket
    skip_space();
    if (take(close)) return true;
    do {
      skip_space();
      if (!item()) return false;
      skip_space();
    } while (take(','));
    return take(close);
  }

  // Each value is read straight into its entry, which takes the key before the value is read: the key
  // may view the buffer that the value's escapes are decoded into.
  bool object(Json& out, int depth) {
    out = Json::object();
    ObjectFiller filler(out);
    return items('}', [&] {
      std::string_view key;
      if (!string(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      return value(filler.slot(key), depth);
    });
  }

  bool array(Json& out, int depth) {
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    return items(']', [&] { return value(elements.emplace_back(), depth); });
  }

  // How many bytes from `at_` on are copied as they are: not a quote, a backslash, a control or a
  // byte past ASCII.
  std::size_t plain_run() const {
    return unflagged_prefix(
        text_.substr(at_), [](std::uint64_t word) { return escape_mask(word) | (word & kHighBits); },
        [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; });
  }

  // ASCII text with the one-letter escapes; \u and bytes past ASCII are declined. `out` views the
  // text itself, or, where escapes were decoded, the reader's buffer until the next string is read.
  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t first = at_;
    at_ += plain_run();
    if (at_ < text_.size() && text_[at_] == '"') {
      out = text_.substr(first, at_++ - first);
      return true;
    }
    decoded_.assign(text_, first, at_ - first);
    while (at_ < text_.size() && text_[at_] == '\\') {
      if (++at_ == text_.size()) return false;
      switch (text_[at_]) {
        case '"': decoded_ += '"'; break;
        case '\\': decoded_ += '\\'; break;
        case '/': decoded_ += '/'; break;
        case 'b': decoded_ += '\b'; break;
        case 'f': decoded_ += '\f'; break;
        case 'n': decoded_ += '\n'; break;
        case 'r': decoded_ += '\r'; break;
        case 't': decoded_ += '\t'; break;
        default: return false;
      }
      ++at_;
      const std::size_t run = plain_run();
      decoded_.append(text_, at_, run);
      at_ += run;
      if (at_ < text_.size() && text_[at_] == '"') {
        ++at_;
        out = decoded_;
        return true;
      }
    }
    return false;
  }

  // Whole numbers only: a fraction, an exponent, a leading zero before digits or a long number is
  // the full reader's.
  bool integer(Json& out) {
    const bool negative = take('-');
    const std::size_t first = at_;
    std::uint64_t magnitude = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - first;
    if (digits == 0 || digits > kCommonDigits || (digits > 1 && text_[first] == '0')) return false;
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
    if (negative) {
      out = -static_cast<std::int64_t>(magnitude);
    } else {
      out = magnitude;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string decoded_;  // the last string read that had escapes
};

}  // namespace

std::optional<Json> read_common(std::string_view text) { return CommonReader(text).read(); }

}  // namespace orvane_tavrin::json
