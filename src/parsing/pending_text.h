// The filter's pending bytes. Dropping a prefix is amortised O(1), and what is known about the
// bytes (valid UTF-8, trailing whitespace) is kept, so text that stays pending across writes is
// not examined again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane_tavrin::parsing {

class PendingText {
 public:
  std::string_view view() const { return std::string_view(buf_).substr(start_); }
  std::size_t size() const { return buf_.size() - start_; }
  bool empty() const { return size() == 0; }

  void append(std::string_view text) { buf_.append(text); }
  void consume(std::size_t n);
  void clear();
  // Replaces the whole text (used when invalid UTF-8 is passed on decoded).
  void replace(std::string text);

  // Length of the longest valid UTF-8 prefix.
  std::size_t valid_prefix();
  // Bytes of trailing Unicode whitespace; the text must be valid UTF-8.
  std::size_t trailing_whitespace();

 private:
  std::string buf_;
  std::size_t start_ = 0;
  // Offsets relative to start_. [0, valid_) is valid UTF-8 ending on a character boundary.
  std::size_t valid_ = 0;
  // [ws_run_, ws_checked_) is whitespace and the character before ws_run_ (if any) is not.
  std::size_t ws_run_ = 0;
  std::size_t ws_checked_ = 0;
};

}  // namespace orvane_tavrin::parsing
