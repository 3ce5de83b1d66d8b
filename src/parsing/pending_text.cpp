/*
 * Holds the filter's pending bytes as a buffer plus a consumed offset, turning ill-formed UTF-8
 * into replacements as it arrives and caching the trailing whitespace run. append and finish
 * change only the end, consume advances start_ and shifts the cached run, and trailing_whitespace
 * reuses that run.
 */
#include "parsing/pending_text.h"

#include <algorithm>

#include "encoding/utf8.h"
#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {
namespace {
std::size_t minus(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }
}  // namespace

std::string PendingText::append(std::string_view bytes) {
  // Starts at the held unfinished character, so a character cut by the previous append is joined
  // and checked whole.
  const std::size_t from = buf_.size() - tail_;
  buf_.append(bytes);
  const std::string_view fresh = std::string_view(buf_).substr(from);
  const std::size_t valid = utf8::valid_prefix_length(fresh);
  work_meter::add(fresh.size() + 1);
  const std::size_t unfinished = valid == fresh.size() ? 0 : utf8::incomplete_suffix_length(fresh);
  tail_ = unfinished;
  // The only invalid bytes are an unfinished character at the end, which is held rather than
  // replaced.
  if (valid + unfinished == fresh.size()) return {};
  std::string ill_formed(fresh.substr(0, fresh.size() - unfinished));
  std::string rest = utf8::decode_lossy(ill_formed);
  rest.append(fresh.substr(fresh.size() - unfinished));
  buf_.resize(from);
  buf_ += rest;
  return ill_formed;
}

std::string PendingText::finish() {
  if (tail_ == 0) return {};
  std::string unfinished = buf_.substr(buf_.size() - tail_);
  buf_.resize(buf_.size() - tail_);
  buf_ += utf8::decode_lossy(unfinished);
  tail_ = 0;
  return unfinished;
}

void PendingText::consume(std::size_t n) {
  n = std::min(n, size());
  start_ += n;
  tail_ = std::min(tail_, size());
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

void PendingText::clear() {
  buf_.clear();
  start_ = tail_ = ws_run_ = ws_checked_ = 0;
}

std::size_t PendingText::trailing_whitespace(std::size_t length) {
  const std::string_view text = view().substr(0, length);
  if (length < ws_checked_) {
    // An earlier end: inside the known run the answer is at hand; before it, look back afresh.
    if (length < ws_run_) {
      const std::size_t run = utf8::trailing_whitespace_bytes(text);
      work_meter::add(run + 1);
      ws_run_ = length - run;
    }
    ws_checked_ = length;
    return length - ws_run_;
  }
  // Only the bytes added since the last call are examined.
  const std::size_t added_ws = utf8::trailing_whitespace_bytes(text.substr(ws_checked_));
  work_meter::add(length - ws_checked_ + 1);
  // If every added byte is whitespace, the run start stays. For example, with run 7 and checked
  // 10, adding "ab" and two blanks gives run 12 and answer 2.
  if (added_ws < length - ws_checked_) ws_run_ = length - added_ws;
  ws_checked_ = length;
  return length - ws_run_;
}

}  // namespace orvane_tavrin::parsing
