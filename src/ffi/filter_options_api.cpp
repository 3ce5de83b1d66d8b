// The option functions of the C face: each applies one builder of FilterOptions in place.
#include "ffi/c_text.h"
#include "ffi/handles.h"
#include "ffi/tavrin.h"

using orvane_tavrin::ffi::decode_text;
using orvane_tavrin::ffi::decode_texts;

extern "C" {

// Allocated with new, so it must go back through tavrin_filter_options_free; every setter here
// ignores a NULL handle instead of failing.
FilterOptions* tavrin_filter_options_new(void) noexcept { return new FilterOptions(); }

// Deleting NULL does nothing, so a NULL handle may be freed.
void tavrin_filter_options_free(FilterOptions* options) noexcept { delete options; }

// Each setter changes the wrapped options in place and reports nothing, so a caller cannot tell a
// NULL handle from a successful call.
void tavrin_filter_options_vrn3(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.vrn3();
}

void tavrin_filter_options_vrn4(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.vrn4();
}

void tavrin_filter_options_vrn5(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.vrn5();
}

void tavrin_filter_options_handle_rag(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.handle_rag();
}

void tavrin_filter_options_handle_multi_hop(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.handle_multi_hop();
}

void tavrin_filter_options_handle_search_query(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.handle_search_query();
}

// The size goes to the builder unchecked; zero is not treated specially here.
void tavrin_filter_options_with_chunk_size(FilterOptions* options, size_t size) noexcept {
  if (options != nullptr) options->value.with_chunk_size(size);
}

void tavrin_filter_options_with_left_trimmed(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.with_left_trimmed();
}

void tavrin_filter_options_with_right_trimmed(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.with_right_trimmed();
}

void tavrin_filter_options_stream_non_grounded_answer(FilterOptions* options) noexcept {
  // Maps to the builder's with_stream_non_grounded_answer; the C name drops the with_ prefix, as
  // do the next two.
  if (options != nullptr) options->value.with_stream_non_grounded_answer();
}

void tavrin_filter_options_stream_tool_actions(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.with_stream_tool_actions();
}

void tavrin_filter_options_stream_processed_params(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.with_stream_processed_params();
}

void tavrin_filter_options_quix_no_xml_text_decode(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.quix_no_xml_text_decode();
}

void tavrin_filter_options_quix_nested_xml(FilterOptions* options) noexcept {
  if (options != nullptr) options->value.quix_nested_xml();
}

// A NULL array keeps the list (unlike an empty one, which clears it).
void tavrin_filter_options_with_inclusive_stops(FilterOptions* options, const char* const* stops,
                                                size_t count) noexcept {
  // decode_texts drops NULL entries, so the list can be shorter than count; a non-NULL array with
  // count 0 gives an empty list.
  if (options != nullptr && stops != nullptr) options->value.with_inclusive_stops(decode_texts(stops, count));
}

void tavrin_filter_options_with_exclusive_stops(FilterOptions* options, const char* const* stops,
                                                size_t count) noexcept {
  // Same rules as the inclusive stops: a NULL array is ignored and NULL entries are dropped.
  if (options != nullptr && stops != nullptr) options->value.with_exclusive_stops(decode_texts(stops, count));
}

void tavrin_filter_options_remove_token(FilterOptions* options, const char* token) noexcept {
  // The token is decoded with replacement first, so an ill-formed token reaches the builder in its
  // replaced form.
  if (options != nullptr && token != nullptr) options->value.remove_token(decode_text(token));
}

}  // extern "C"
