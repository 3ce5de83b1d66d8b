// Streams a short Vorn 4 output (reasoning, then a grounded answer) through a filter token by
// token, printing what each write returned and the final result.
#include <cstdio>
#include <string>
#include <vector>

#include "parsing/filter.h"

using namespace orvane_tavrin::parsing;

namespace {

// Returns "none" for an absent value, so an absent text and an empty one ("") print differently.
std::string quoted(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; }

void print_result(const FilterAggregatedResult& r) {
  std::printf("content=%s reasoning=%s", quoted(r.content).c_str(), quoted(r.reasoning).c_str());
  // Each citation prints as its start and end index and text, then one "tool N:" group per source
  // listing that source's tool result indices.
  for (const auto& c : r.citations) {
    std::printf(" citation[%zu,%zu \"%s\"", c.start_index, c.end_index, c.text.c_str());
    for (const auto& s : c.sources) {
      std::printf(" tool %zu:", s.tool_call_index);
      for (auto i : s.tool_result_indices) std::printf(" %zu", i);
    }
    std::printf("]");
  }
  std::printf("\n");
}

}  // namespace

int main() {
  const std::vector<std::string> tokens = {
      "<|START_THINKING|>", "The user", " asks about", " the tallest", " mountain.", " The search",
      " result", " names it.", "<|END_THINKING|>", "<|START_RESPONSE|>", "The tallest", " mountain is ",
      "<zq>", "Mount", " Everest", "</zq: 0:[0]>", ", at 8,849", " metres.", "<|END_RESPONSE|>"};

  // One filter takes every token in turn, so markers split across writes, such as "<zq>" and
  // "</zq: 0:[0]>", are read against the state of the earlier writes.
  FilterImpl filter = new_filter(FilterOptions{}.vrn4());
  for (const auto& token : tokens) {
    // Pads the quoted token to 22 columns so the results line up.
    std::printf("write %-22s -> ", ("\"" + token + "\"").c_str());
    print_result(aggregate(filter.write_text(token)));
  }
  std::printf("flush                         -> ");
  // flush_partials already returns an aggregated result, so it is printed without aggregate.
  print_result(filter.flush_partials());
  return 0;
}
