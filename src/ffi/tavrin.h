/* The library's C interface: filter options, streaming filters and their result records.
 *
 * Conventions shared by every function:
 * - Text passed in is a NUL-terminated byte string, decoded as UTF-8 with one U+FFFD per maximal
 *   ill-formed subpart. The library copies it and keeps no pointer into caller memory.
 * - Text handed out is a NUL-terminated UTF-8 copy owned by the record that holds it. An empty
 *   list is handed out as a NULL pointer with count 0.
 * - Every object a function returns belongs to the library until it is passed, exactly once, to
 *   its free function. Every free function and every setter ignores a NULL handle.
 * - Exhausted memory ends the process; no function reports it.
 * - Records use the natural C layout with 8-byte pointers and size_t (LP64).
 *
 * Compiles as C11 and as C++. */
#ifndef ORVANE_TAVRIN_H
#define ORVANE_TAVRIN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TAVRIN_API __attribute__((visibility("default")))
#else
#define TAVRIN_API
#endif

/* No function lets a C++ exception unwind into its caller. */
#ifdef __cplusplus
#define TAVRIN_NOEXCEPT noexcept
extern "C" {
#else
#define TAVRIN_NOEXCEPT
#endif

/* ---- Handles ---------------------------------------------------------------------------- */

/* The settings of one filter; changed in place by the option functions. */
typedef struct FilterOptions FilterOptions;
/* One streaming filter over one model output. */
typedef struct FilterImpl FilterImpl;

/* ---- Filter options ---------------------------------------------------------------------- */

/* A new options handle with the defaults: chunk size 1, XML entity decoding on, everything else
 * off, no special tokens, no stops. Never NULL; release with tavrin_filter_options_free. */
TAVRIN_API FilterOptions* tavrin_filter_options_new(void) TAVRIN_NOEXCEPT;
/* Destroys the options. Filters made from them keep working. */
TAVRIN_API void tavrin_filter_options_free(FilterOptions* options) TAVRIN_NOEXCEPT;

/* Presets: each sets its fields and its special tokens over what the handle holds. */
TAVRIN_API void tavrin_filter_options_vrn3(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_vrn4(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_vrn5(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_handle_rag(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_handle_multi_hop(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_handle_search_query(FilterOptions* options) TAVRIN_NOEXCEPT;

/* Single settings. The chunk size is stored as given, 0 included (0 acts as 1). */
TAVRIN_API void tavrin_filter_options_with_chunk_size(FilterOptions* options, size_t size) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_with_left_trimmed(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_with_right_trimmed(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_stream_non_grounded_answer(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_stream_tool_actions(FilterOptions* options) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_stream_processed_params(FilterOptions* options) TAVRIN_NOEXCEPT;
/* Turns XML entity decoding off. */
TAVRIN_API void tavrin_filter_options_quix_no_xml_text_decode(FilterOptions* options) TAVRIN_NOEXCEPT;
/* Turns nested reading on and XML entity decoding off, together. */
TAVRIN_API void tavrin_filter_options_quix_nested_xml(FilterOptions* options) TAVRIN_NOEXCEPT;

/* Replace the stop list of that kind with the `count` texts of `stops`, in array order (NULL
 * elements are skipped). A NULL `stops` leaves the list as it was; a non-NULL one with count 0
 * empties it. */
TAVRIN_API void tavrin_filter_options_with_inclusive_stops(FilterOptions* options, const char* const* stops,
                                                           size_t count) TAVRIN_NOEXCEPT;
TAVRIN_API void tavrin_filter_options_with_exclusive_stops(FilterOptions* options, const char* const* stops,
                                                           size_t count) TAVRIN_NOEXCEPT;
/* Removes `token` from the special-token map when present. A NULL `token` does nothing. */
TAVRIN_API void tavrin_filter_options_remove_token(FilterOptions* options, const char* token) TAVRIN_NOEXCEPT;

/* ---- Filter result records ---------------------------------------------------------------- */

/* One piece of a structured tool-call parameter. */
typedef struct CFilterToolParameter {
  char* name;        /* never NULL */
  char* value_delta; /* a piece of the value's JSON text; never NULL */
} CFilterToolParameter;

/* A tool call assembled from the pieces of one call. */
typedef struct CAccumulatedToolCall {
  size_t index;
  char* id;        /* never NULL, possibly empty */
  char* name;      /* never NULL, possibly empty */
  char* arguments; /* JSON text of the arguments so far; never NULL, possibly empty */
  CFilterToolParameter* processed_params;
  size_t processed_params_count;
} CAccumulatedToolCall;

/* One source of a citation: a tool call and the indices of its cited results. */
typedef struct CSource {
  size_t tool_call_index;
  size_t* tool_result_indices;
  size_t tool_result_indices_count;
} CSource;

/* A citation; its span counts Unicode characters from the start of the current reasoning or
 * grounded-answer section. */
typedef struct CFilterCitation {
  size_t start_index;
  size_t end_index; /* exclusive */
  char* text;       /* never NULL when handed out */
  CSource* sources;
  size_t sources_count;
  bool is_thinking;
} CFilterCitation;

/* A piece of search-query text. */
typedef struct CSearchQueryDelta {
  size_t index;
  char* text; /* never NULL */
} CSearchQueryDelta;

/* The deltas of one write or flush, folded together. */
typedef struct CFilterAggregatedResult {
  char* content;   /* NULL when the result holds no answer text */
  char* reasoning; /* NULL when the result holds no reasoning text */
  CAccumulatedToolCall* tool_calls;
  size_t tool_calls_count;
  CFilterCitation* citations;
  size_t citations_count;
  CSearchQueryDelta* search_queries;
  size_t search_queries_count;
} CFilterAggregatedResult;

/* What a write or flush returns: exactly one of the two fields is non-NULL. `error` holds the
 * text of an internal fault, such as a result text that would contain a NUL byte. */
typedef struct CFilterResult {
  CFilterAggregatedResult* result;
  char* error;
} CFilterResult;

/* ---- Filters ------------------------------------------------------------------------------ */

/* Threads: a filter belongs to one thread at a time. Its calls (write, flush, free) must not
 * overlap; it may move to another thread between calls. Different filters are independent. An
 * options handle may be read by tavrin_filter_new from several threads at once while nobody
 * changes it, and a result, once returned, is a plain record that any thread may read. */

/* A new filter with its own copy of `options` (NULL: the defaults). The caller may change or free
 * `options` at once. Never NULL; release with tavrin_filter_free. */
TAVRIN_API FilterImpl* tavrin_filter_new(const FilterOptions* options) TAVRIN_NOEXCEPT;
/* Destroys the filter. Results it returned stay valid. */
TAVRIN_API void tavrin_filter_free(FilterImpl* filter) TAVRIN_NOEXCEPT;
/* Feeds one decoded token text and returns what it completed; NULL when `filter` or
 * `decoded_token` is NULL. Release the result with tavrin_aggregated_result_free.
 * The bytes are read as part of one stream: a character whose bytes are split over two calls
 * (as byte-level tokens split them) is joined, and bytes that can never be a character become
 * U+FFFD, one per maximal ill-formed subpart. */
TAVRIN_API CFilterResult* tavrin_filter_write_decoded(FilterImpl* filter, const char* decoded_token) TAVRIN_NOEXCEPT;
/* Ends the stream and returns what was held back; NULL when `filter` is NULL. Release the
 * result with tavrin_aggregated_result_free. */
TAVRIN_API CFilterResult* tavrin_filter_flush_partials(FilterImpl* filter) TAVRIN_NOEXCEPT;
/* Releases a result and everything in it, before or after its filter is freed. */
TAVRIN_API void tavrin_aggregated_result_free(CFilterResult* result) TAVRIN_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ORVANE_TAVRIN_H */
