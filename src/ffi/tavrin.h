/* The library's C interface: filter options, streaming filters and their result records, and the
 * rendering of Vorn 3, 4 and 5 prompts.
 *
 * Conventions shared by every function:
 * - Text passed in is a NUL-terminated byte string, decoded as UTF-8 with one U+FFFD per maximal
 *   ill-formed subpart. The library copies it and keeps no pointer into caller memory.
 * - Text handed out is a NUL-terminated UTF-8 copy owned by the record that holds it. An empty
 *   list is handed out as a NULL pointer with count 0.
 * - Every object a function returns belongs to the library until it is passed, exactly once, to
 *   its free function. Every free function and every setter ignores a NULL handle.
 * - Exhausted memory ends the process; no function reports it.
 * - Enumeration codes are int32_t; a code outside the listed range counts as 0 (`unknown`).
 * - Records passed in stay the caller's and are only read during the call.
 * - Records use the natural C layout with 8-byte pointers and size_t (LP64).
 *
 * Compiles as C11 and as C++. */
#ifndef ORVANE_TAVRIN_H
#define ORVANE_TAVRIN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* The library's version; the build checks that it is the project's. */
#define TAVRIN_VERSION_MAJOR 0
#define TAVRIN_VERSION_MINOR 1
#define TAVRIN_VERSION_PATCH 0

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


/* ---- Render records passed in ---------------------------------------------------------------
 *
 * An array is a pointer and a count: a NULL pointer or a count of 0 gives an empty list (the count
 * is not read for a NULL pointer), except where a field says otherwise. A "required" text must not
 * be NULL; a NULL there fails the render with an internal-error result. Nothing else in these
 * records makes a render fail before the renderer sees it: a text field given NULL, text that is
 * not JSON or JSON of the wrong kind takes the value its comment names. */

/* An image of a content item. */
typedef struct CImage {
  const char* template_placeholder; /* required: the text that stands for the image in the prompt */
} CImage;

/* One content item. `type` is a content-type code: 0 unknown, 1 text, 2 thinking, 3 image,
 * 4 document, 5 multipart. Every field is read whatever the type; the renderer decides what a
 * combination means. */
typedef struct CContent {
  int32_t type;
  const char* text;     /* NULL: absent */
  const char* thinking; /* NULL: absent */
  const CImage* image;  /* NULL: absent */
  /* JSON text of one object. NULL, text that is not JSON, or JSON other than an object (null,
   * an array, ...): no document. */
  const char* document;
  /* The parts of a multipart item. NULL: absent; non-NULL: present, even with count 0 (an empty
   * part list). A part may not hold multipart parts of its own (the renderer refuses them), so a
   * part's own `multipart` is read only as present or absent, never followed. */
  const struct CContent* multipart;
  size_t multipart_count; /* read only when `multipart` is not NULL */
} CContent;

/* A tool the model may call. */
typedef struct CTool {
  const char* name;        /* required */
  const char* description; /* required */
  /* JSON text of the parameters' schema object, keys kept in order. NULL, text that is not JSON,
   * or JSON other than an object: an empty object. */
  const char* parameters;
} CTool;

/* A tool call made by a chatbot message. */
typedef struct CToolCall {
  const char* id;   /* required */
  const char* name; /* required */
  /* Required: the arguments as JSON text. Passed on as text, unparsed; the renderer reads it when
   * the message is rendered, so text that is not JSON fails the render there. */
  const char* parameters;
} CToolCall;

/* One message of the conversation. `role` is a role code: 0 unknown, 1 system, 2 user,
 * 3 chatbot, 4 tool. Citations are passed in with the filter's records: a NULL citation `text`
 * is an empty text, and a NULL `sources` or `tool_result_indices` array is an empty list. */
typedef struct CMessage {
  int32_t role;
  const CContent* content;
  size_t content_count;
  const CToolCall* tool_calls;
  size_t tool_calls_count;
  const char* tool_call_id; /* NULL: absent */
  const CFilterCitation* citations;
  size_t citations_count;
} CMessage;

/* The configuration of a Vorn 3 render.
 *
 * Codes: `safety_mode` 0 unknown, 1 none, 2 strict, 3 contextual; `citation_quality` 0 unknown,
 * 1 off, 2 on; `reasoning_type` 0 unknown, 1 enabled, 2 disabled. Each code is read only when its
 * `has_` flag is true; otherwise the default applies: no safety mode, citation quality on, no
 * reasoning type. */
typedef struct CRenderVrn3Options {
  const CMessage* messages;
  size_t messages_count;
  const char* template_id; /* NULL: absent; selects a built-in Jinja template */
  /* Required, may be empty; valid UTF-8, else the render fails with an internal-error result.
   * A non-empty text replaces the built-in Liquid template when `use_jinja` is false and is
   * ignored when it is true. Named `template` in C (the word is reserved in C++). */
#ifdef __cplusplus
  const char* template_;
#else
  const char* template;
#endif
  /* Required, may be empty; valid UTF-8, else an internal-error result. Used only when
   * `use_jinja` is true: a non-empty text replaces the built-in Jinja template. */
  const char* template_jinja;
  bool use_jinja;
  const char* dev_instruction; /* NULL: absent */
  /* JSON texts, one object each. A NULL element, text that is not JSON, or JSON other than an
   * object gives an empty object in its place: the list always has `documents_count` entries. */
  const char* const* documents;
  size_t documents_count;
  const CTool* available_tools;
  size_t available_tools_count;
  int32_t safety_mode;
  bool has_safety_mode;
  int32_t citation_quality;
  bool has_citation_quality;
  int32_t reasoning_type;
  bool has_reasoning_type;
  bool skip_preamble;
  const char* response_prefix; /* NULL: absent */
  const char* json_schema;     /* NULL: absent; the schema's JSON text, passed on unparsed */
  bool json_mode;
  /* JSON text of one object: further template variables, in their order. NULL, text that is not
   * JSON, or JSON other than an object: an empty object. */
  const char* additional_template_fields;
  /* JSON text of one object mapping a special-token text to its replacement; entries whose value
   * is not a string are dropped. NULL, text that is not JSON, or JSON other than an object: no
   * entries. Beware: a typo that makes this text unparsable therefore turns escaping off. */
  const char* escaped_special_tokens;
} CRenderVrn3Options;

/* The configuration of a Vorn 4 or Vorn 5 render. Fields named as in CRenderVrn3Options read
 * the same, except the template texts (below).
 *
 * Codes: `grounding` 0 unknown, 1 enabled, 2 disabled; `reasoning_type` 0 unknown, 1 enabled,
 * 2 disabled. Each code is read only when its `has_` flag is true; otherwise the default applies:
 * grounding enabled, no reasoning type. */
typedef struct CRenderVrn4Options {
  const CMessage* messages;
  size_t messages_count;
  const char* template_id; /* NULL: absent; selects a built-in Jinja template */
  /* Required, may be empty; valid UTF-8, else an internal-error result. A non-empty text replaces
   * the built-in Liquid template when `use_jinja` is false and is ignored when it is true. A Vorn 5
   * render refuses a supplied Liquid template unless `template_id` or `template_jinja` is given.
   * Named `template` in C (the word is reserved in C++). */
#ifdef __cplusplus
  const char* template_;
#else
  const char* template;
#endif
  /* Required, may be empty; valid UTF-8, else an internal-error result. A non-empty text is kept
   * whatever `use_jinja` is: Vorn 4 renders it with `use_jinja` true, and Vorn 5, which always
   * renders with Jinja, renders it whenever `template_id` is NULL. */
  const char* template_jinja;
  bool use_jinja;
  const char* dev_instruction;      /* NULL: absent */
  const char* platform_instruction; /* NULL: absent; replaces the built-in platform instruction */
  /* JSON texts, one object each. A NULL element, text that is not JSON, or JSON other than an
   * object gives an empty object in its place: the list always has `documents_count` entries. */
  const char* const* documents;
  size_t documents_count;
  const CTool* available_tools;
  size_t available_tools_count;
  int32_t grounding;
  bool has_grounding;
  int32_t reasoning_type;
  bool has_reasoning_type;
  const char* response_prefix; /* NULL: absent */
  const char* json_schema;     /* NULL: absent; the schema's JSON text, passed on unparsed */
  bool json_mode;
  /* JSON text of one object: further template variables, in their order. NULL, text that is not
   * JSON, or JSON other than an object: an empty object. */
  const char* additional_template_fields;
  /* JSON text of one object mapping a special-token text to its replacement; entries whose value
   * is not a string are dropped. NULL, text that is not JSON, or JSON other than an object: no
   * entries. Beware: a typo that makes this text unparsable therefore turns escaping off. */
  const char* escaped_special_tokens;
} CRenderVrn4Options;

/* What a render returns: exactly one of the two texts is non-NULL. */
typedef struct CRenderResult {
  char* result; /* the prompt */
  char* error;  /* why there is no prompt */
} CRenderResult;

/* ---- Rendering -------------------------------------------------------------------------------
 *
 * Each render function returns a new result, never NULL; release it with
 * tavrin_render_result_free. `error` is then one of:
 * - "null options pointer" for a NULL `options`;
 * - the renderer's own error text, such as "Template validation error: " and the reason;
 * - "result contained null bytes" when the prompt would hold a NUL byte, and "error message
 *   contained null bytes" when the renderer's error text would;
 * - "internal error: " and the fault, for a template text that is not valid UTF-8, a NULL
 *   required text, or any other fault inside the library.
 * The functions keep no state and only read `options`, which several calls may read at once.
 *
 * Threads: a render runs on the caller's thread and measures the stack that thread really has.
 * The documented limits hold on any thread with at least 1 MiB of stack: every built-in template
 * renders values nested as deep as the reader accepts (400 levels). On a smaller thread a render
 * that would need more fails cleanly earlier, with an error saying the nesting is too deep. */

TAVRIN_API CRenderResult* tavrin_render_vrn3(const CRenderVrn3Options* options) TAVRIN_NOEXCEPT;
TAVRIN_API CRenderResult* tavrin_render_vrn4(const CRenderVrn4Options* options) TAVRIN_NOEXCEPT;
/* Vorn 5 takes the Vorn 4 configuration and always renders with the Jinja engine. */
TAVRIN_API CRenderResult* tavrin_render_vrn5(const CRenderVrn4Options* options) TAVRIN_NOEXCEPT;
/* Releases a render result, successful or not; NULL is ignored. */
TAVRIN_API void tavrin_render_result_free(CRenderResult* result) TAVRIN_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ORVANE_TAVRIN_H */
