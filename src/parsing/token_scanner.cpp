#include "parsing/token_scanner.h"

#include "parsing/work_meter.h"

namespace orvane_tavrin::parsing {
namespace {
bool is_stop(FilterMode mode) { return mode == FilterMode::InclusiveStop || mode == FilterMode::ExclusiveStop; }
}  // namespace

TokenScanner::TokenScanner(const std::vector<std::pair<std::string_view, FilterMode>>& keys)
    : automaton_(keys, FilterMode::Answer) {
  for (const auto& [key, mode] : keys) {
    if (key.empty() && is_stop(mode)) empty_key_ = mode;
  }
}

TokenScanner::Progress TokenScanner::start() const {
  Progress progress;
  if (empty_key_) progress.best = Hit{0, 0, *empty_key_};
  return progress;
}

bool TokenScanner::settled(const Progress& progress, std::size_t size, bool answer_as_text, bool at_end) const {
  // When no byte will follow, nothing is partly there. (Before any byte, every key might be: an
  // empty stop waits to see whether a longer key starts at offset 0.)
  if (progress.read == size && at_end) return true;
  const std::size_t best = progress.best->start;
  return progress.read > best && progress.read - automaton_.open_length(progress.state, answer_as_text) > best;
}

TokenScanner::Step TokenScanner::advance(Progress& progress, std::string_view text, bool answer_as_text,
                                         bool at_end) const {
  const std::size_t from = progress.read;
  Step step;
  while (true) {
    if (progress.best && settled(progress, text.size(), answer_as_text, at_end)) {
      step.key = progress.best;
      break;
    }
    if (progress.state == KeyAutomaton::kStart && !progress.best) {
      // Nothing is under way: bytes that start no key change nothing.
      while (progress.read < text.size() && !automaton_.starts_key(static_cast<unsigned char>(text[progress.read]))) {
        ++progress.read;
      }
    }
    if (progress.read == text.size()) {
      step.open_from = progress.read - automaton_.open_length(progress.state, answer_as_text);
      break;
    }
    progress.state = automaton_.next(progress.state, static_cast<unsigned char>(text[progress.read++]));
    const KeyAutomaton::Key key = automaton_.longest_key(progress.state, answer_as_text);
    if (key.length > 0) {
      // An earlier start wins; at the same start the key ending later is the longer one.
      const std::size_t start = progress.read - key.length;
      if (!progress.best || start <= progress.best->start) progress.best = Hit{start, key.length, key.mode};
    }
  }
  work_meter::add(progress.read - from + 1);
  return step;
}

void TokenScanner::drop_front(Progress& progress, std::size_t n) const {
  progress.read -= n;
  if (progress.best) progress.best->start -= n;
  progress.state = automaton_.keep_last(progress.state, progress.read);
}

std::optional<TokenScanner::Hit> TokenScanner::first_key(std::string_view text) const {
  Progress progress = start();
  return advance(progress, text, false, true).key;
}

}  // namespace orvane_tavrin::parsing
