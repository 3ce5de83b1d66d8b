/* Drives the whole filter API from C, as a C caller would: options and presets, stop lists,
 * streaming, reading every record, and freeing results before and after their filter. Run under
 * the sanitizer build, it also shows that every free function releases all it owns. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ffi/tavrin.h"
#include "layout_asserts.h"

/* Every failed check adds one here and the run goes on; main turns a nonzero count into exit code
   1, so one run reports every failing check. */
static int failures = 0;

/* CHECK only counts and prints, it never returns or aborts, so callers that go on to dereference
   what they checked guard it again with their own if. */
#define CHECK(cond)                                                         \
  do {                                                                      \
    if (!(cond)) {                                                          \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                           \
    }                                                                       \
  } while (0)

#define CHECK_TEXT(actual, expected) check_text(__FILE__, __LINE__, (actual), (expected))

/* NULL stands for an absent text on either side. */
static void check_text(const char* file, int line, const char* actual, const char* expected) {
  /* Both NULL is a match; exactly one NULL is a mismatch, printed as "(null)" because passing NULL
     to %s is not defined by C. */
  if (actual == NULL && expected == NULL) return;
  if (actual != NULL && expected != NULL && strcmp(actual, expected) == 0) return;
  fprintf(stderr, "%s:%d: text is \"%s\", expected \"%s\"\n", file, line, actual ? actual : "(null)",
          expected ? expected : "(null)");
  ++failures;
}

/* ---- Reading results ----------------------------------------------------------------------- */

/* A growing text that joins the pieces of a stream. */
typedef struct {
  /* Stays NULL until the first append, so a NULL data means no piece of that kind ever arrived,
     while an appended empty piece leaves a non-NULL "" behind. */
  char* data;
  /* Bytes held, not counting the terminating NUL that text_append always keeps after them. */
  size_t length;
} Text;

static void text_append(Text* text, const char* piece) {
  size_t n = strlen(piece);
  /* On the first append data is NULL and realloc behaves as malloc; the +1 keeps room for the NUL.
     Example: length 2 holding "ab", piece "c": n is 1, the block grows to 4 bytes and "c" plus its
     NUL is copied in at offset 2. */
  char* grown = realloc(text->data, text->length + n + 1);
  /* A failed allocation ends the process rather than counting as a check failure, since the old
     block would otherwise be lost. */
  if (grown == NULL) abort();
  /* Copying n + 1 bytes brings the piece's own NUL, so data stays a C string after every append. */
  memcpy(grown + text->length, piece, n + 1);
  text->data = grown;
  text->length += n;
}

/* Everything a stream handed out, joined over its results. */
typedef struct {
  Text content;
  Text reasoning;
  Text tool_call_names;
  Text tool_call_ids;
  Text tool_call_arguments;
  Text param_names;
  Text param_values;
  /* Counts tool-call records across all results, so a call handed out in several pieces adds one
     per piece. */
  size_t tool_call_pieces;
  size_t citations;
  /* These fields and the other first_citation_* ones are filled only from the first citation read;
     later citations just raise the count. */
  size_t first_citation_start, first_citation_end;
  Text first_citation_text;
  size_t first_citation_source_tool, first_citation_source_result, first_citation_source_count;
  /* One text per search query, indexed by the record's index; indices of 4 and above are counted
     in query_pieces but not stored. */
  Text queries[4];
  size_t query_pieces;
} Stream;

/* Frees only the buffers the Texts own; the Stream is a local in every test. Texts never appended
   to are NULL, and free(NULL) does nothing. */
static void stream_free(Stream* s) {
  free(s->content.data);
  free(s->reasoning.data);
  free(s->tool_call_names.data);
  free(s->tool_call_ids.data);
  free(s->tool_call_arguments.data);
  free(s->param_names.data);
  free(s->param_values.data);
  free(s->first_citation_text.data);
  for (size_t i = 0; i < 4; ++i) free(s->queries[i].data);
}

/* An array handed out is NULL exactly when its count is 0. */
#define CHECK_ARRAY(items, count) CHECK(((items) == NULL) == ((count) == 0))

/* Reads every record of `r` (so the sanitizer sees every byte) and adds it to `s`. */
static void read_result(const CFilterAggregatedResult* r, Stream* s) {
  /* A NULL content or reasoning only means this result carries none, so it is skipped rather than
     treated as an error. */
  if (r->content != NULL) text_append(&s->content, r->content);
  if (r->reasoning != NULL) text_append(&s->reasoning, r->reasoning);

  /* Checked before the loop so a NULL array with a nonzero count is reported, though the loop
     would still index it. */
  CHECK_ARRAY(r->tool_calls, r->tool_calls_count);
  for (size_t i = 0; i < r->tool_calls_count; ++i) {
    const CAccumulatedToolCall* call = &r->tool_calls[i];
    /* Every case here makes a single tool call, so each piece must belong to index 0. */
    CHECK(call->index == 0);
    /* Each text must be present before it is appended, since text_append calls strlen on it. */
    CHECK(call->id != NULL && call->name != NULL && call->arguments != NULL);
    text_append(&s->tool_call_ids, call->id);
    text_append(&s->tool_call_names, call->name);
    text_append(&s->tool_call_arguments, call->arguments);
    CHECK_ARRAY(call->processed_params, call->processed_params_count);
    for (size_t p = 0; p < call->processed_params_count; ++p) {
      CHECK(call->processed_params[p].name != NULL && call->processed_params[p].value_delta != NULL);
      text_append(&s->param_names, call->processed_params[p].name);
      text_append(&s->param_values, call->processed_params[p].value_delta);
    }
    /* Counted per record, not per distinct call; test_vrn4_tool_call only asks that there was at
       least one. */
    ++s->tool_call_pieces;
  }

  CHECK_ARRAY(r->citations, r->citations_count);
  for (size_t i = 0; i < r->citations_count; ++i) {
    const CFilterCitation* citation = &r->citations[i];
    CHECK(citation->text != NULL);
    /* Start and end are offsets into the content; an end before the start would be a malformed
       span. */
    CHECK(citation->start_index <= citation->end_index);
    CHECK_ARRAY(citation->sources, citation->sources_count);
    for (size_t k = 0; k < citation->sources_count; ++k) {
      CHECK_ARRAY(citation->sources[k].tool_result_indices, citation->sources[k].tool_result_indices_count);
    }
    /* The post-increment compares the old count with 0, so the block runs for the first citation
       only while the count still rises for every one. */
    if (s->citations++ == 0) {
      s->first_citation_start = citation->start_index;
      s->first_citation_end = citation->end_index;
      text_append(&s->first_citation_text, citation->text);
      s->first_citation_source_count = citation->sources_count;
      /* Both counts are checked before indexing sources[0] and tool_result_indices[0]; otherwise
         the first-source fields stay 0 from the Stream's zero initialisation. */
      if (citation->sources_count > 0 && citation->sources[0].tool_result_indices_count > 0) {
        s->first_citation_source_tool = citation->sources[0].tool_call_index;
        s->first_citation_source_result = citation->sources[0].tool_result_indices[0];
      }
    }
  }

  CHECK_ARRAY(r->search_queries, r->search_queries_count);
  for (size_t i = 0; i < r->search_queries_count; ++i) {
    const CSearchQueryDelta* query = &r->search_queries[i];
    CHECK(query->text != NULL);
    /* A bad index is reported by the CHECK and then guarded on the next line, so it is counted as
       a failure without writing past the four queries. */
    CHECK(query->index < 4);
    if (query->index < 4) text_append(&s->queries[query->index], query->text);
    ++s->query_pieces;
  }
}

/* A successful result: exactly its `result` is set. */
static const CFilterAggregatedResult* success(const CFilterResult* r) {
  /* A NULL record is reported and NULL returned, so callers skip reading it; they still pass the
     record to tavrin_aggregated_result_free, which the null test shows accepts NULL. */
  CHECK(r != NULL);
  if (r == NULL) return NULL;
  /* A successful record must carry no error text alongside its result. */
  CHECK(r->error == NULL);
  CHECK(r->result != NULL);
  return r->result;
}

/* Writes each token, reads each result and frees it at once, then flushes. */
static void run_stream(FilterImpl* filter, const char* const* tokens, size_t count, Stream* s) {
  for (size_t i = 0; i < count; ++i) {
    CFilterResult* r = tavrin_filter_write_decoded(filter, tokens[i]);
    const CFilterAggregatedResult* result = success(r);
    if (result != NULL) read_result(result, s);
    tavrin_aggregated_result_free(r);
  }
  CFilterResult* r = tavrin_filter_flush_partials(filter);
  const CFilterAggregatedResult* result = success(r);
  if (result != NULL) read_result(result, s);
  tavrin_aggregated_result_free(r);
}

/* Streams `tokens` through a fresh filter made from `options` (NULL: the defaults). */
static void run_filter(const FilterOptions* options, const char* const* tokens, size_t count, Stream* s) {
  /* The filter is freed as soon as the stream is read, so every case gets a filter with no state
     left by an earlier one. */
  FilterImpl* filter = tavrin_filter_new(options);
  CHECK(filter != NULL);
  run_stream(filter, tokens, count, s);
  tavrin_filter_free(filter);
}

/* Valid only on true arrays; on a pointer, sizeof gives the pointer's size and the count comes out
   wrong. */
#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* ---- Cases ---------------------------------------------------------------------------------- */

static void test_null_arguments(void) {
  /* Every options setter and free function is given a NULL handle and must simply return; the
     write and flush calls must return NULL instead of a result record. */
  const char* stops[] = {"x"};
  tavrin_filter_options_free(NULL);
  tavrin_filter_options_vrn3(NULL);
  tavrin_filter_options_vrn4(NULL);
  tavrin_filter_options_vrn5(NULL);
  tavrin_filter_options_handle_rag(NULL);
  tavrin_filter_options_handle_multi_hop(NULL);
  tavrin_filter_options_handle_search_query(NULL);
  tavrin_filter_options_with_chunk_size(NULL, 3);
  tavrin_filter_options_with_left_trimmed(NULL);
  tavrin_filter_options_with_right_trimmed(NULL);
  tavrin_filter_options_stream_non_grounded_answer(NULL);
  tavrin_filter_options_stream_tool_actions(NULL);
  tavrin_filter_options_stream_processed_params(NULL);
  tavrin_filter_options_quix_no_xml_text_decode(NULL);
  tavrin_filter_options_quix_nested_xml(NULL);
  tavrin_filter_options_with_inclusive_stops(NULL, stops, 1);
  tavrin_filter_options_with_exclusive_stops(NULL, stops, 1);
  tavrin_filter_options_remove_token(NULL, "x");
  tavrin_filter_free(NULL);
  tavrin_aggregated_result_free(NULL);
  CHECK(tavrin_filter_write_decoded(NULL, "text") == NULL);
  CHECK(tavrin_filter_flush_partials(NULL) == NULL);

  /* A NULL token leaves the filter as it was: the split token still joins up. */
  FilterOptions* options = tavrin_filter_options_new();
  tavrin_filter_options_vrn4(options);
  FilterImpl* filter = tavrin_filter_new(options);
  /* The options are freed before the filter is used, which works because the filter keeps its own
     copy of them. */
  tavrin_filter_options_free(options);
  /* The first marker is split over two tokens, so the filter has to hold back the partial text
     between writes. */
  const char* tokens[] = {"<|START_", "THINKING|>", "Thought.", "<|END_THINKING|>", "<|START_RESPONSE|>",
                          "Answer."};
  Stream s = {0};
  for (size_t i = 0; i < COUNT(tokens); ++i) {
    /* A NULL write between every pair of tokens gets no record and must not disturb the partial
       marker held so far. */
    CHECK(tavrin_filter_write_decoded(filter, NULL) == NULL);
    CFilterResult* r = tavrin_filter_write_decoded(filter, tokens[i]);
    const CFilterAggregatedResult* result = success(r);
    if (result != NULL) read_result(result, &s);
    tavrin_aggregated_result_free(r);
  }
  /* With no tokens, run_stream only flushes, folding what the filter still held back into the same
     Stream. */
  run_stream(filter, NULL, 0, &s);
  CHECK_TEXT(s.reasoning.data, "Thought.");
  CHECK_TEXT(s.content.data, "Answer.");
  tavrin_filter_free(filter);
  stream_free(&s);
}

static void test_default_filter(void) {
  FilterImpl* filter = tavrin_filter_new(NULL);

  /* The default filter has no special tokens of its own, so the marker text is handed back as
     plain content. */
  CFilterResult* r = tavrin_filter_write_decoded(filter, "Hello, <|START_RESPONSE|>");
  const CFilterAggregatedResult* result = success(r);
  if (result != NULL) CHECK_TEXT(result->content, "Hello, <|START_RESPONSE|>");
  tavrin_aggregated_result_free(r);

  /* Nothing completed: every field absent or empty. */
  r = tavrin_filter_write_decoded(filter, "");
  result = success(r);
  if (result != NULL) {
    CHECK(result->content == NULL && result->reasoning == NULL);
    CHECK(result->tool_calls == NULL && result->tool_calls_count == 0);
    CHECK(result->citations == NULL && result->citations_count == 0);
    CHECK(result->search_queries == NULL && result->search_queries_count == 0);
  }
  tavrin_aggregated_result_free(r);

  r = tavrin_filter_flush_partials(filter);
  result = success(r);
  /* Everything written was already returned, so the flush has no content left to give. */
  if (result != NULL) CHECK(result->content == NULL);
  tavrin_aggregated_result_free(r);
  tavrin_filter_free(filter);
}

/* The calls' bytes are one stream: a character split over two or three calls is joined, while an
 * ill-formed byte, and a character still unfinished when the stream ends, become U+FFFD. */
static void test_invalid_utf8(void) {
  /* An always ill-formed byte sits mid-call; a three-byte character is split two and one over
     calls; a four-byte one spans three calls; and the last call ends with the first two bytes of a
     character the flush finds unfinished. */
  const char* tokens[] = {"a\xC0z ", "\xE2\x82", "\xAC \xF0\x9F", "\x98", "\x80 \xE2\x82"};
  Stream s = {0};
  run_filter(NULL, tokens, COUNT(tokens), &s);
  /* The unfinished tail becomes a single U+FFFD at the flush, not one per byte. */
  CHECK_TEXT(s.content.data, "a\xEF\xBF\xBDz \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD");
  stream_free(&s);
}

/* A Vorn 4 output that reasons and calls a tool; results are freed as they arrive. */
static void test_vrn4_tool_call(FilterOptions* vrn4) {
  /* The JSON array of the action is split over three tokens, so the tool call is only complete
     after the last of them. */
  const char* tokens[] = {"<|START_THINKING|>", "I will", " search for", " the tallest", " mountain.",
                          "<|END_THINKING|>", "<|START_ACTION|>", "[\n    {\"tool_call_id\": \"0\", ",
                          "\"tool_name\": \"web_search\", ", "\"parameters\": {\"query\": \"tallest mountain\"}}\n]",
                          "<|END_ACTION|>"};
  Stream s = {0};
  run_filter(vrn4, tokens, COUNT(tokens), &s);
  CHECK_TEXT(s.reasoning.data, "I will search for the tallest mountain.");
  /* NULL, not empty: the filter must hand out no content piece at all when the output is only
     reasoning and an action. */
  CHECK(s.content.data == NULL);
  /* The tool call's pieces add up to the call. */
  CHECK(s.tool_call_pieces > 0);
  CHECK_TEXT(s.tool_call_ids.data, "0");
  CHECK_TEXT(s.tool_call_names.data, "web_search");
  /* The arguments come out as the parameters object, not the whole action array. */
  CHECK_TEXT(s.tool_call_arguments.data, "{\"query\": \"tallest mountain\"}");
  stream_free(&s);
}

/* A Vorn 4 answer with a citation; every result is kept and read only after the filter is gone. */
static void test_vrn4_answer_outlives_filter(FilterOptions* vrn4) {
  const char* tokens[] = {"<|START_THINKING|>", "The search", " result names it.", "<|END_THINKING|>",
                          "<|START_RESPONSE|>", "The tallest", " mountain is ", "<zq>", "Mount", " Everest",
                          "</zq: 0:[0]>", ", at 8,849", " metres.", "<|END_RESPONSE|>"};
  /* One slot per token plus one for the flush result. */
  CFilterResult* kept[COUNT(tokens) + 1];
  FilterImpl* filter = tavrin_filter_new(vrn4);
  for (size_t i = 0; i < COUNT(tokens); ++i) kept[i] = tavrin_filter_write_decoded(filter, tokens[i]);
  kept[COUNT(tokens)] = tavrin_filter_flush_partials(filter);
  /* The filter is freed before any result is read, so each result must own all of its memory. */
  tavrin_filter_free(filter);

  Stream s = {0};
  for (size_t i = 0; i < COUNT(kept); ++i) {
    const CFilterAggregatedResult* result = success(kept[i]);
    if (result != NULL) read_result(result, &s);
    tavrin_aggregated_result_free(kept[i]);
  }
  CHECK_TEXT(s.reasoning.data, "The search result names it.");
  /* The citation covers "Mount Everest", grounded in result 0 of call 0. */
  CHECK_TEXT(s.content.data, "The tallest mountain is Mount Everest, at 8,849 metres.");
  CHECK(s.citations == 1);
  /* Offsets are bytes of the cleaned content, with the markers removed: "The tallest mountain is "
     is 24 bytes, and 24 plus the 13 bytes of "Mount Everest" gives 37. */
  CHECK(s.first_citation_start == 24 && s.first_citation_end == 37);
  CHECK_TEXT(s.first_citation_text.data, "Mount Everest");
  CHECK(s.first_citation_source_count == 1);
  CHECK(s.first_citation_source_tool == 0 && s.first_citation_source_result == 0);
  stream_free(&s);
}

/* Each preset and setting, applied through its function, shapes the stream it filters. */
typedef struct {
  const char* name;
  /* Up to three setting functions applied in order; slots left out of the initializer are NULL and
     end the list. */
  void (*settings[3])(FilterOptions*);
  /* Up to five tokens; unfilled slots are NULL and mark the end of the stream. */
  const char* tokens[5];
  const char* content;
  const char* reasoning;
} PresetCase;

static void test_presets_and_settings(void) {
  const PresetCase cases[] = {
      {"vrn3", {tavrin_filter_options_vrn3}, {"<|START_RESPONSE|>Hi ", "there.", "<|END_RESPONSE|>"}, "Hi there.", NULL},
      {"vrn5",
       {tavrin_filter_options_vrn5},
       {"<|START_THINKING|>plan", "<|END_THINKING|>", "<|START_TEXT|>Done.", "<|END_TEXT|>"},
       "Done.",
       "plan"},
      {"handle_rag, left trimmed",
       {tavrin_filter_options_handle_rag, tavrin_filter_options_with_left_trimmed},
       {"ignored Answer: plain", " Grounded answer:   grounded text"},
       "grounded text",
       NULL},
      {"handle_rag, non-grounded answer streamed",
       {tavrin_filter_options_handle_rag, tavrin_filter_options_stream_non_grounded_answer},
       {"ignored Answer: plain"},
       "plain",
       NULL},
      {"handle_multi_hop, tool actions streamed",
       {tavrin_filter_options_handle_multi_hop, tavrin_filter_options_stream_tool_actions},
       {"Plan: First I search.\n", "Grounded answer:It is so."},
       "It is so.",
       "First I search."},
      {"defaults, right trimmed", {tavrin_filter_options_with_right_trimmed}, {"text  ", "\n"}, "text", NULL},
  };
  for (size_t i = 0; i < COUNT(cases); ++i) {
    const PresetCase* c = &cases[i];
    FilterOptions* options = tavrin_filter_options_new();
    /* The bound check keeps a case that fills all three slots from reading past the array. */
    for (size_t k = 0; k < COUNT(c->settings) && c->settings[k] != NULL; ++k) c->settings[k](options);
    size_t count = 0;
    while (count < COUNT(c->tokens) && c->tokens[count] != NULL) ++count;
    Stream s = {0};
    run_filter(options, c->tokens, count, &s);
    /* A NULL expectation matches only a Stream that never got content; otherwise the texts must be
       equal, so a present text against a NULL expectation fails too. */
    if (s.content.data == NULL ? c->content != NULL : c->content == NULL || strcmp(s.content.data, c->content) != 0) {
      fprintf(stderr, "%s: content \"%s\"\n", c->name, s.content.data ? s.content.data : "(null)");
      ++failures;
    }
    if (s.reasoning.data == NULL ? c->reasoning != NULL
                                 : c->reasoning == NULL || strcmp(s.reasoning.data, c->reasoning) != 0) {
      fprintf(stderr, "%s: reasoning \"%s\"\n", c->name, s.reasoning.data ? s.reasoning.data : "(null)");
      ++failures;
    }
    stream_free(&s);
    tavrin_filter_options_free(options);
  }
}

/* Vorn 5 tool calls with parameters streamed as named value pieces, flat and then nested. */
static void test_vrn5_processed_params(void) {
  /* One options handle serves three runs; each run_filter builds a fresh filter from its settings
     at that moment, so settings added later apply only to the runs after them. */
  FilterOptions* options = tavrin_filter_options_new();
  tavrin_filter_options_vrn5(options);
  tavrin_filter_options_stream_processed_params(options);
  const char* flat[] = {"<quix:tool_calls>", "<quix:tool_call id=\"c1\" name=\"search\">",
                        "<quix:tool_param name=\"q\">tall &amp; ", "big</quix:tool_param>", "</quix:tool_call>",
                        "</quix:tool_calls>"};
  Stream s = {0};
  run_filter(options, flat, COUNT(flat), &s);
  CHECK_TEXT(s.tool_call_ids.data, "c1");
  CHECK_TEXT(s.tool_call_names.data, "search");
  /* The parameter name is repeated with each value piece, here two, so the joined names read "qq". */
  CHECK_TEXT(s.param_names.data, "qq");
  /* The value arrives as a JSON string whose pieces join into one quoted text, with the &amp;
     entity decoded by default. */
  CHECK_TEXT(s.param_values.data, "\"tall & big\"");
  stream_free(&s);

  tavrin_filter_options_quix_no_xml_text_decode(options);
  Stream raw = {0};
  run_filter(options, flat, COUNT(flat), &raw);
  /* With XML text decoding off, the entity is passed through as written. */
  CHECK_TEXT(raw.param_values.data, "\"tall &amp; big\"");
  stream_free(&raw);

  /* Nested reading keeps entities as written. */
  tavrin_filter_options_quix_nested_xml(options);
  /* A list value holding a json item and a raw item; the expected text shows the json item kept as
     the number 1 and the raw one as a quoted string. */
  const char* nested[] = {"<quix:tool_calls><quix:tool_call id=\"1\" name=\"s\">",
                          "<quix:value name=\"a\" type=\"list\"><quix:value type=\"json\">1</quix:value>",
                          "<quix:value type=\"raw\">x &amp; y</quix:value></quix:value>",
                          "</quix:tool_call></quix:tool_calls>"};
  Stream n = {0};
  run_filter(options, nested, COUNT(nested), &n);
  CHECK_TEXT(n.tool_call_names.data, "s");
  CHECK_TEXT(n.param_values.data, "[1, \"x &amp; y\"]");
  stream_free(&n);
  tavrin_filter_options_free(options);
}

static void test_search_queries(void) {
  FilterOptions* options = tavrin_filter_options_new();
  tavrin_filter_options_handle_search_query(options);
  /* The "|||" token ends the first query, and the newline ends the second. */
  const char* tokens[] = {"Search: first query|||", " second query", "\n"};
  Stream s = {0};
  run_filter(options, tokens, COUNT(tokens), &s);
  CHECK_TEXT(s.queries[0].data, "first query");
  CHECK_TEXT(s.queries[1].data, "second query");
  /* Only two queries were written, so the third slot must never have received a piece. */
  CHECK(s.queries[2].data == NULL);
  /* With the search-query option, the text goes to queries and no content is handed out. */
  CHECK(s.content.data == NULL);
  stream_free(&s);

  /* Without the separator token, "|||" is query text; removing it twice is removing it once. */
  tavrin_filter_options_remove_token(options, "|||");
  tavrin_filter_options_remove_token(options, "|||");
  Stream joined = {0};
  run_filter(options, tokens, COUNT(tokens), &joined);
  /* With the separator gone, "|||" and the text after it join the first query. */
  CHECK_TEXT(joined.queries[0].data, "first query||| second query");
  stream_free(&joined);
  tavrin_filter_options_free(options);
}

static void test_stop_lists(void) {
  const char* first[] = {"STOP"};
  /* The NULL entry and the byte that is not UTF-8 check how a stop list treats bad entries. */
  const char* second[] = {"HALT", NULL, "\xFF"};
  const char* tokens[] = {"one STOP two HALT three"};
  FilterOptions* options = tavrin_filter_options_new();

  tavrin_filter_options_with_exclusive_stops(options, first, COUNT(first));
  /* A NULL array leaves the current list as it was, even with a nonzero count; the next run still
     stops at STOP. */
  tavrin_filter_options_with_exclusive_stops(options, NULL, 3); /* keeps the list */
  Stream s = {0};
  run_filter(options, tokens, COUNT(tokens), &s);
  /* An exclusive stop drops itself and everything after it, keeping only the text before. */
  CHECK_TEXT(s.content.data, "one ");
  stream_free(&s);

  /* A second list replaces the first; its invalid byte is stored as U+FFFD and its NULL skipped. */
  tavrin_filter_options_with_exclusive_stops(options, second, COUNT(second));
  /* The input spells U+FFFD, which the stored form of the invalid stop matches; STOP no longer
     stops and HALT does not occur here. */
  const char* replaced[] = {"one STOP two \xEF\xBF\xBD three"};
  Stream t = {0};
  run_filter(options, replaced, COUNT(replaced), &t);
  CHECK_TEXT(t.content.data, "one STOP two ");
  stream_free(&t);

  /* An empty array empties the list; an inclusive stop keeps its text. */
  tavrin_filter_options_with_exclusive_stops(options, second, 0);
  tavrin_filter_options_with_inclusive_stops(options, first, COUNT(first));
  Stream u = {0};
  run_filter(options, tokens, COUNT(tokens), &u);
  /* The inclusive stop keeps its own text in the content and still drops what follows. */
  CHECK_TEXT(u.content.data, "one STOP");
  stream_free(&u);
  tavrin_filter_options_free(options);
}

/* A filter keeps its own copy: later changes to the handle do not reach it. */
static void test_filter_copies_options(void) {
  const char* stop[] = {"END"};
  const char* other[] = {"and"};
  FilterOptions* options = tavrin_filter_options_new();
  tavrin_filter_options_with_exclusive_stops(options, stop, 1);
  /* The chunk size set here is the one the filter keeps; the later value 1 must not reach it. */
  tavrin_filter_options_with_chunk_size(options, 3);
  FilterImpl* filter = tavrin_filter_new(options);
  /* Both changes happen after the filter was made, so its stop list must still be END alone. */
  tavrin_filter_options_with_exclusive_stops(options, other, 1);
  tavrin_filter_options_with_chunk_size(options, 1);
  tavrin_filter_options_free(options);

  /* Chunk size 3: the first two writes return nothing, the third returns all three. */
  const char* tokens[] = {"this ", "and ", "that END ignored"};
  for (size_t i = 0; i < COUNT(tokens); ++i) {
    CFilterResult* r = tavrin_filter_write_decoded(filter, tokens[i]);
    const CFilterAggregatedResult* result = success(r);
    /* "and" is not a stop for this filter, so all three pieces arrive together at the third write,
       cut before END. */
    if (result != NULL) CHECK_TEXT(result->content, i < 2 ? NULL : "this and that ");
    tavrin_aggregated_result_free(r);
  }
  tavrin_filter_free(filter);
}

int main(void) {
  /* One Vorn 4 preset serves both Vorn 4 tests, which only read it, and is freed once after them. */
  FilterOptions* vrn4 = tavrin_filter_options_new();
  tavrin_filter_options_vrn4(vrn4);

  test_null_arguments();
  test_default_filter();
  test_invalid_utf8();
  test_vrn4_tool_call(vrn4);
  test_vrn4_answer_outlives_filter(vrn4);
  test_presets_and_settings();
  test_vrn5_processed_params();
  test_search_queries();
  test_stop_lists();
  test_filter_copies_options();

  tavrin_filter_options_free(vrn4);
  /* Checks never stop the run, so the exit code comes only from the total count. */
  if (failures > 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
