// The filter's pending bytes. Dropping a prefix is amortised O(1), and what is known about the
// bytes (trailing whitespace) is kept, so text that stays pending across writes is not examined
// again.
//
// The text is always valid UTF-8, but for one character at its end whose other bytes have not
// arrived yet: ill-formed bytes become U+FFFD as they arrive.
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
  // Bytes before the unfinished character at the end, if any: valid UTF-8.
  std::size_t complete_size() const { return size() - tail_; }

  // Appends `bytes`; a character cut by the previous append is joined. Each maximal ill-formed
  // subpart becomes U+FFFD, except a character that is unfinished only for want of bytes at the
  // end. Returns the bytes that held replacements (empty when none), for the warning record.
  std::string append(std::string_view bytes);
  // No byte will follow: an unfinished character at the end becomes U+FFFD. Returns its bytes.
  std::string finish();

  void consume(std::size_t n);
  void clear();

  // Bytes of trailing Unicode whitespace in the first `length` bytes (at most complete_size()).
  std::size_t trailing_whitespace(std::size_t length);

 private:
  std::string buf_;
  std::size_t start_ = 0;
  std::size_t tail_ = 0;  // bytes of the unfinished character at the end
  // Offsets relative to start_: [ws_run_, ws_checked_) is whitespace and the character before
  // ws_run_ (if any) is not.
  std::size_t ws_run_ = 0;
  std::size_t ws_checked_ = 0;
};

}  // namespace orvane_tavrin::parsing
