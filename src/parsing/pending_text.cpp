#include "parsing/pending_text.h"

#include <algorithm>
#include <utility>

#include "parsing/utf8.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {
namespace {
std::size_t minus(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }
}  // namespace

void PendingText::consume(std::size_t n) {
  n = std::min(n, size());
  start_ += n;
  valid_ = minus(valid_, n);
  if (n > ws_checked_) {
    ws_run_ = ws_checked_ = 0;
  } else {
    ws_run_ = minus(ws_run_, n);
    ws_checked_ -= n;
  }
  if (start_ == buf_.size()) {
    buf_.clear();
    start_ = 0;
  } else if (start_ >= 4096 && start_ * 2 >= buf_.size()) {
    buf_.erase(0, start_);
    start_ = 0;
  }
}

void PendingText::clear() { replace({}); }

void PendingText::replace(std::string text) {
  buf_ = std::move(text);
  start_ = valid_ = ws_run_ = ws_checked_ = 0;
}

std::size_t PendingText::valid_prefix() {
  const std::size_t before = valid_;
  valid_ = utf8::valid_prefix_length(view(), valid_);
  work_meter::add(valid_ - before + 1);
  return valid_;
}

std::size_t PendingText::trailing_whitespace() {
  const std::string_view text = view();
  // Only the bytes appended since the last call are examined.
  const std::size_t added_ws = utf8::trailing_whitespace_bytes(text.substr(ws_checked_));
  work_meter::add(text.size() - ws_checked_ + 1);
  if (added_ws < text.size() - ws_checked_) ws_run_ = text.size() - added_ws;
  ws_checked_ = text.size();
  return text.size() - ws_run_;
}

}  // namespace orvane_tavrin::parsing
