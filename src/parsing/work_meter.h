// Counts the bytes the filter and its readers examine, so that fuzzing can check that the work of
// a stream stays proportional to its length. Counting is compiled in only for fuzzing builds
// (TAVRIN_WORK_METER); elsewhere every call is empty.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane_tavrin::parsing::work_meter {

#ifdef TAVRIN_WORK_METER
inline thread_local std::size_t units = 0;
inline void add(std::size_t n) { units += n; }
#else
inline void add(std::size_t) {}
#endif

// std::string_view::find that counts the bytes it looked at.
template <class Needle>
std::size_t find(std::string_view text, const Needle& needle, std::size_t from = 0) {
  const std::size_t at = text.find(needle, from);
  add((at == std::string_view::npos ? text.size() : at) - std::min(from, text.size()) + 1);
  return at;
}

}  // namespace orvane_tavrin::parsing::work_meter
