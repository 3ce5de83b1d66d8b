/* A caller's program built against an installed library: renders a Vorn 5 prompt with a tool, then
 * streams a reply with a tool call and an answer through a filter. Exits non-zero on any failure. */
#include <orvane_tavrin/tavrin.h>

#include <stdio.h>
#include <string.h>

/* Prints to stderr and returns 1, so main can end with `return fail(...)`. */
static int fail(const char* what) {
  fprintf(stderr, "render_and_stream: %s\n", what);
  return 1;
}

int main(void) {
  printf("orvane_tavrin %d.%d.%d\n", TAVRIN_VERSION_MAJOR, TAVRIN_VERSION_MINOR, TAVRIN_VERSION_PATCH);
  CContent question = {.type = 1, .text = "How tall is the tallest mountain?"};
  CMessage user = {.role = 2, .content = &question, .content_count = 1};
  CTool search = {.name = "web_search", .description = "Searches the web.",
                  .parameters = "{\"type\": \"object\", \"properties\": {\"query\": {\"type\": \"string\"}}}"};
  CRenderVrn4Options options = {.messages = &user, .messages_count = 1, .template = "", .template_jinja = "",
                                .available_tools = &search, .available_tools_count = 1};
  CRenderResult* rendered = tavrin_render_vrn5(&options);
  /* The prompt counts only when a result is present and names the tool. */
  int prompt_ok = rendered->result != NULL && strstr(rendered->result, "web_search") != NULL;
  if (prompt_ok) printf("prompt: %zu bytes\n", strlen(rendered->result));
  /* Freed before the check, so the early return below leaks nothing. */
  tavrin_render_result_free(rendered);
  if (!prompt_ok) return fail("the prompt does not offer the tool");

  static const char* const reply[] = {
      "<quix:tool_calls>", "<quix:tool_call id=\"1\" name=\"web_search\">",
      "<quix:tool_param name=\"query\" string=\"true\">", "tallest", " mountain",
      "</quix:tool_param>", "</quix:tool_call>", "</quix:tool_calls>",
      "<|START_TEXT|>", "Mount", " Everest", "<|END_TEXT|>"};
  FilterOptions* filter_options = tavrin_filter_options_new();
  tavrin_filter_options_vrn5(filter_options);
  FilterImpl* filter = tavrin_filter_new(filter_options);
  /* The options are freed as soon as the filter is built, and the filter is still used after that. */
  tavrin_filter_options_free(filter_options);

  /* The buffers start empty so that strncat can append to them. */
  char call_name[64] = "", arguments[256] = "", answer[256] = "";
  size_t count = sizeof reply / sizeof reply[0];
  /* The loop runs one step past the reply: that last step flushes the partials, so anything still
     held back comes out. */
  for (size_t i = 0; i <= count; ++i) {
    CFilterResult* r = i < count ? tavrin_filter_write_decoded(filter, reply[i]) : tavrin_filter_flush_partials(filter);
    if (r == NULL || r->error != NULL) return fail("a write failed");
    const CFilterAggregatedResult* a = r->result;
    /* The limit keeps room for the terminator. With 250 bytes already in answer, at most 5 more
       are appended, and longer text is cut off. */
    if (a->content != NULL) strncat(answer, a->content, sizeof answer - strlen(answer) - 1);
    for (size_t t = 0; t < a->tool_calls_count; ++t) {
      /* Only a non-empty name replaces the kept one, so a chunk with an empty name does not erase
         it. */
      if (a->tool_calls[t].name[0] != '\0') snprintf(call_name, sizeof call_name, "%s", a->tool_calls[t].name);
      /* Argument pieces build up across writes, so "tallest" and " mountain" join into the text
         checked below. */
      strncat(arguments, a->tool_calls[t].arguments, sizeof arguments - strlen(arguments) - 1);
    }
    /* Each write's result is freed before the next write. */
    tavrin_aggregated_result_free(r);
  }
  tavrin_filter_free(filter);

  printf("tool call: %s %s\nanswer: %s\n", call_name, arguments, answer);
  if (strcmp(call_name, "web_search") != 0 || strstr(arguments, "tallest mountain") == NULL ||
      strcmp(answer, "Mount Everest") != 0)
    return fail("the reply was not read as a tool call and an answer");
  return 0;
}
