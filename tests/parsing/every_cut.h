// One model output fed to fresh filters cut in every way a caller may cut it: what the writes and
// the flush add up to must never depend on the cut.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "parsing/filter.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::parsing::every_cut {

struct Cut {
  std::string how;
  std::vector<std::size_t> at;  // offsets where a new write begins, ascending
  std::size_t chunk_size = 1;
};

inline std::vector<std::size_t> boundaries(const std::string& text, bool inside_characters) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (inside_characters || utf8::is_char_boundary(text, i)) offsets.push_back(i);
  }
  return offsets;
}

// One write; each single cut; one character per write; `random_rounds` random cuts with chunk sizes
// 1 to 3. With `inside_characters` (as byte-level tokens cut them), also each single cut and one
// byte per write between the bytes of a character.
inline std::vector<Cut> cuts_of(const std::string& output, bool inside_characters, int random_rounds = 100,
                                unsigned seed = 12345) {
  std::vector<Cut> cuts = {{"one write", {}, 1}};
  for (const bool bytes : {false, true}) {
    if (bytes && !inside_characters) break;
    const std::vector<std::size_t> all = boundaries(output, bytes);
    if (bytes && all.size() == boundaries(output, false).size()) break;  // no character to cut
    for (std::size_t at : all) cuts.push_back({"one cut at byte " + std::to_string(at), {at}, 1});
    cuts.push_back({bytes ? "one byte per write" : "one character per write", all, 1});
  }
  std::mt19937 rng(seed);
  const std::vector<std::size_t> all = boundaries(output, inside_characters);
  for (int round = 0; round < random_rounds; ++round) {
    Cut cut{"random round " + std::to_string(round), {}, 1 + rng() % 3};
    for (std::size_t at : all) {
      if (rng() % 5 == 0) cut.at.push_back(at);
    }
    cut.how += ", chunk size " + std::to_string(cut.chunk_size);
    cuts.push_back(std::move(cut));
  }
  return cuts;
}

// `output` written in the pieces of `cut`, then flushed, all deltas aggregated together; the pieces
// of one search query are joined, since where a query's text is cut is the caller's.
inline FilterAggregatedResult run(FilterOptions options, const std::string& output, const Cut& cut) {
  options.with_chunk_size(cut.chunk_size);
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cut.at.size(); ++i) {
    const std::size_t to = i < cut.at.size() ? cut.at[i] : output.size();
    pieces.push_back(output.substr(from, to - from));
    from = to;
  }
  FilterAggregatedResult result = new_filter(options).process_full(pieces);
  std::vector<SearchQueryDelta> joined;
  for (SearchQueryDelta& q : result.search_queries) {
    if (!joined.empty() && joined.back().index == q.index) {
      joined.back().text += q.text;
    } else {
      joined.push_back(std::move(q));
    }
  }
  result.search_queries = std::move(joined);
  return result;
}

}  // namespace orvane_tavrin::parsing::every_cut
