// The filter functions of the C face: a filter handle, its writes and flush, and their results.
#include <string_view>

#include "ffi/filter_result.h"
#include "ffi/handles.h"
#include "ffi/tavrin.h"
#include "parsing/filter.h"

namespace parsing = orvane_tavrin::parsing;
using orvane_tavrin::ffi::guarded_filter_result;

extern "C" {

FilterImpl* tavrin_filter_new(const FilterOptions* options) noexcept {
  if (options == nullptr) return new FilterImpl();
  return new FilterImpl{parsing::new_filter(options->value)};
}

void tavrin_filter_free(FilterImpl* filter) noexcept { delete filter; }

// The bytes go to the filter as they are: it joins a character whose bytes arrive in two writes, as
// byte-level tokens cut them, and replaces what can never be a character.
CFilterResult* tavrin_filter_write_decoded(FilterImpl* filter, const char* decoded_token) noexcept {
  if (filter == nullptr || decoded_token == nullptr) return nullptr;
  return guarded_filter_result(
      [&] { return parsing::aggregate(filter->value.write_text(std::string_view(decoded_token))); });
}

CFilterResult* tavrin_filter_flush_partials(FilterImpl* filter) noexcept {
  if (filter == nullptr) return nullptr;
  return guarded_filter_result([&] { return filter->value.flush_partials(); });
}

void tavrin_aggregated_result_free(CFilterResult* result) noexcept {
  orvane_tavrin::ffi::release_filter_result(result);
}

}  // extern "C"
