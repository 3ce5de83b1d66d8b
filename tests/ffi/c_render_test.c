/* Renders Vorn 3, 4 and 5 prompts from C records, as a C caller would, and compares each with
 * what the C++ entry points render for the same configuration given as JSON text, read as the
 * Python face reads a dict (reference_render, in render_reference.cpp). Run under the sanitizer
 * build, it also shows that the render functions release all they own. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ffi/tavrin.h"
#include "layout_asserts.h"

/* Returns a text that check_prompt frees with free(); when the reference cannot render, the text
   begins with "error: " or "reference failed: " instead of a prompt. */
char* reference_render(int version, const char* config);

/* Each failed comparison adds one; main turns a nonzero total into exit code 1. */
static int failures = 0;

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* __FILE__ names this test file, while the line comes from the caller's macro so the report points
   at the failing call. */
static void fail_texts(int line, const char* what, const char* actual, const char* expected) {
  fprintf(stderr, "%s:%d: %s\n  got:      %s\n  expected: %s\n", __FILE__, line, what,
          actual != NULL ? actual : "(null)", expected != NULL ? expected : "(null)");
  ++failures;
}

/* The prompt `r` holds must be the reference's prompt for `config`; frees `r`. */
static void check_prompt(int line, CRenderResult* r, int version, const char* config) {
  /* The reference is rendered before the C record is inspected, so its text is at hand for every
     failure message and freed on every path. */
  char* expected = reference_render(version, config);
  if (r == NULL) {
    fail_texts(line, "no result record", NULL, expected);
  } else if (r->result == NULL || r->error != NULL) {
    fail_texts(line, "no prompt", r->error, expected);
  } else if (strncmp(expected, "error: ", 7) == 0 || strncmp(expected, "reference failed: ", 18) == 0) {
    fail_texts(line, "the reference renders no prompt", r->result, expected);
  } else if (strcmp(r->result, expected) != 0) {
    fail_texts(line, "prompt differs from the reference", r->result, expected);
  }
  free(expected);
  /* check_prompt takes ownership of r; callers pass the render call straight in and never free it
     themselves. */
  tavrin_render_result_free(r);
}
/* Passing __LINE__ here reports the line of the CHECK_PROMPT call, not the line inside
   check_prompt. */
#define CHECK_PROMPT(r, version, config) check_prompt(__LINE__, (r), (version), (config))

/* `r` must be an error result whose text is `error`, or begins with it when `prefix_only`;
 * frees `r`. */
static void check_error(int line, CRenderResult* r, const char* error, int prefix_only) {
  if (r == NULL) {
    fail_texts(line, "no result record", NULL, error);
    /* No record means nothing to free, so the function returns at once. */
    return;
  }
  /* An error record must have no prompt and a non-NULL error text. */
  if (r->result != NULL || r->error == NULL) {
    fail_texts(line, "not an error result", r->result, error);
  } else if (prefix_only ? strncmp(r->error, error, strlen(error)) != 0 : strcmp(r->error, error) != 0) {
    fail_texts(line, "wrong error", r->error, error);
  }
  tavrin_render_result_free(r);
}
#define CHECK_ERROR(r, error) check_error(__LINE__, (r), (error), 0)
/* Matches any error record whose text begins with "internal error: ", whatever detail follows. */
#define CHECK_FAULT(r) check_error(__LINE__, (r), "internal error: ", 1)

/* `r` must hold exactly the prompt `prompt`; frees `r`. */
static void check_literal(int line, CRenderResult* r, const char* prompt) {
  /* For prompts known ahead of time, compared without the reference. */
  if (r == NULL || r->result == NULL || r->error != NULL || strcmp(r->result, prompt) != 0) {
    /* Shows the prompt when there is one, else the error text, so the report says what came back
       instead. */
    fail_texts(line, "wrong prompt", r != NULL ? (r->result != NULL ? r->result : r->error) : NULL, prompt);
  }
  tavrin_render_result_free(r);
}
#define CHECK_LITERAL(r, prompt) check_literal(__LINE__, (r), (prompt))

/* ---- One conversation, as C records and as JSON text --------------------------------------- */

enum { ROLE_SYSTEM = 1, ROLE_USER = 2, ROLE_CHATBOT = 3, ROLE_TOOL = 4 };
/* The test's names for the integer codes of CContent.type; 3 has no name because no case here uses
   it. */
enum { CONTENT_TEXT = 1, CONTENT_THINKING = 2, CONTENT_DOCUMENT = 4, CONTENT_MULTIPART = 5 };

static const CContent system_text[] = {{.type = CONTENT_TEXT, .text = "You are terse."}};
/* The question holds the same token text that ESCAPES maps, so the escape map has text to act on. */
static const CContent question[] = {{.type = CONTENT_TEXT, .text = "Weather in Paris? <|END_OF_TURN_TOKEN|>"}};
static const CContent plan[] = {{.type = CONTENT_TEXT, .text = "I will look it up."}};
/* Positional fields: id, name, then the parameters as JSON text, the same three values
   CONVERSATION_JSON gives the tool call. */
static const CToolCall weather_call[] = {{"call-1", "weather", "{\"city\": \"Paris\"}"}};
static const CContent weather_result[] = {
    {.type = CONTENT_DOCUMENT, .document = "{\"temperature\": 18, \"unit\": \"C\"}"}};
static const CContent answer[] = {{.type = CONTENT_TEXT, .text = "It is 18 degrees."}};
/* Not const, because the CSource record below holds a non-const pointer to this array. */
static size_t cited_results[] = {0};
static CSource answer_sources[] = {{0, cited_results, 1}};
/* Offsets 6 to 16 cover "18 degrees" in "It is 18 degrees.": "It is " is 6 bytes and the phrase is
   10 more. */
static const CFilterCitation answer_citations[] = {{6, 16, "18 degrees", answer_sources, 1, false}};
static const CContent thanks[] = {{.type = CONTENT_TEXT, .text = "Thanks"}};

/* Six messages in the same order as CONVERSATION_JSON, so the C render and the reference get the
   same conversation. */
static const CMessage conversation[] = {
    {.role = ROLE_SYSTEM, .content = system_text, .content_count = 1},
    {.role = ROLE_USER, .content = question, .content_count = 1},
    {.role = ROLE_CHATBOT, .content = plan, .content_count = 1, .tool_calls = weather_call, .tool_calls_count = 1},
    {.role = ROLE_TOOL, .content = weather_result, .content_count = 1, .tool_call_id = "call-1"},
    {.role = ROLE_CHATBOT, .content = answer, .content_count = 1, .citations = answer_citations, .citations_count = 1},
    {.role = ROLE_USER, .content = thanks, .content_count = 1},
};

static const CTool tools[] = {
    {"weather", "Current weather of a city.",
     "{\"type\": \"object\", \"properties\": {\"city\": {\"type\": \"string\"}}, \"required\": [\"city\"]}"}};

/* Documents are JSON object texts; the second one also holds the token text that ESCAPES maps. */
static const char* const documents[] = {"{\"title\": \"Paris\", \"text\": \"Mild in spring.\"}",
                                        "{\"title\": \"Lyon\", \"text\": \"Warm <|END_OF_TURN_TOKEN|>\"}"};

/* Passed to the C face as JSON text, so a value that is not a string can be put in it. */
#define ESCAPES "{\"<|END_OF_TURN_TOKEN|>\": \"<END>\", \"<|skipped|>\": 3}"
#define EXTRA "{\"extra\": \"x\"}"

/* The same configuration as JSON text, as a Python caller would give it. */
#define CONVERSATION_JSON                                                                                   \
  "\"messages\": ["                                                                                         \
  "{\"role\": \"system\", \"content\": [{\"type\": \"text\", \"text\": \"You are terse.\"}]},"              \
  "{\"role\": \"user\", \"content\": [{\"type\": \"text\", \"text\": \"Weather in Paris? "                  \
  "<|END_OF_TURN_TOKEN|>\"}]},"                                                                             \
  "{\"role\": \"chatbot\", \"content\": [{\"type\": \"text\", \"text\": \"I will look it up.\"}],"          \
  " \"tool_calls\": [{\"id\": \"call-1\", \"name\": \"weather\", \"parameters\": \"{\\\"city\\\": "         \
  "\\\"Paris\\\"}\"}]},"                                                                                    \
  "{\"role\": \"tool\", \"tool_call_id\": \"call-1\", \"content\": [{\"type\": \"document\", \"document\": " \
  "{\"temperature\": 18, \"unit\": \"C\"}}]},"                                                              \
  "{\"role\": \"chatbot\", \"content\": [{\"type\": \"text\", \"text\": \"It is 18 degrees.\"}],"           \
  " \"citations\": [{\"start_index\": 6, \"end_index\": 16, \"text\": \"18 degrees\", \"sources\": "        \
  "[{\"tool_call_index\": 0, \"tool_result_indices\": [0]}], \"is_thinking\": false}]},"                    \
  "{\"role\": \"user\", \"content\": [{\"type\": \"text\", \"text\": \"Thanks\"}]}]"

#define TOOLS_JSON                                                                                          \
  "\"available_tools\": [{\"name\": \"weather\", \"description\": \"Current weather of a city.\", "        \
  "\"parameters\": {\"type\": \"object\", \"properties\": {\"city\": {\"type\": \"string\"}}, "            \
  "\"required\": [\"city\"]}}]"

#define DOCUMENTS_JSON                                                                                      \
  "\"documents\": [{\"title\": \"Paris\", \"text\": \"Mild in spring.\"}, "                                 \
  "{\"title\": \"Lyon\", \"text\": \"Warm <|END_OF_TURN_TOKEN|>\"}]"

/* What every full configuration below shares; a non-string escape value is dropped by the C face
 * and so is left out of the JSON. */
#define BASE_JSON                                                                                           \
  CONVERSATION_JSON ", " TOOLS_JSON ", " DOCUMENTS_JSON ", \"dev_instruction\": \"Answer briefly.\", "     \
  "\"escaped_special_tokens\": {\"<|END_OF_TURN_TOKEN|>\": \"<END>\"}, \"additional_template_fields\": " EXTRA

/* Fields left out are zero: every has_* flag and use_jinja false, every other option NULL. The two
   template texts are empty but not NULL, since test_errors shows a NULL template gives an internal
   error result. */
static CRenderVrn3Options vrn3_base(void) {
  CRenderVrn3Options o = {.messages = conversation,
                          .messages_count = COUNT(conversation),
                          .template = "",
                          .template_jinja = "",
                          .dev_instruction = "Answer briefly.",
                          .documents = documents,
                          .documents_count = COUNT(documents),
                          .available_tools = tools,
                          .available_tools_count = COUNT(tools),
                          .additional_template_fields = EXTRA,
                          .escaped_special_tokens = ESCAPES};
  return o;
}

/* The same values as vrn3_base, in the Vorn 4 record that tavrin_render_vrn5 takes as well. */
static CRenderVrn4Options vrn4_base(void) {
  CRenderVrn4Options o = {.messages = conversation,
                          .messages_count = COUNT(conversation),
                          .template = "",
                          .template_jinja = "",
                          .dev_instruction = "Answer briefly.",
                          .documents = documents,
                          .documents_count = COUNT(documents),
                          .available_tools = tools,
                          .available_tools_count = COUNT(tools),
                          .additional_template_fields = EXTRA,
                          .escaped_special_tokens = ESCAPES};
  return o;
}

/* ---- Cases ---------------------------------------------------------------------------------- */

static void test_vrn3(void) {
  CRenderVrn3Options o = vrn3_base();
  CHECK_PROMPT(tavrin_render_vrn3(&o), 3, "{" BASE_JSON "}");

  o.has_citation_quality = true;
  /* The expected JSON shows code 1 of citation_quality standing for "off" and code 3 of
     safety_mode for "contextual". */
  o.citation_quality = 1;
  o.has_safety_mode = true;
  o.safety_mode = 3;
  o.response_prefix = "Well,";
  CHECK_PROMPT(tavrin_render_vrn3(&o), 3,
               "{" BASE_JSON ", \"citation_quality\": \"off\", \"safety_mode\": \"contextual\", "
               "\"response_prefix\": \"Well,\"}");

  /* Starting again from the base clears the codes and prefix set above, so each render checks one
     set of options. */
  o = vrn3_base();
  o.use_jinja = true;
  o.has_reasoning_type = true;
  o.reasoning_type = 1;
  /* reasoning_type code 1 stands for "enabled" in the reference configuration. */
  CHECK_PROMPT(tavrin_render_vrn3(&o), 3, "{" BASE_JSON ", \"use_jinja\": true, \"reasoning_type\": \"enabled\"}");

  o.template_id = "vrn3-v3";
  o.json_mode = true;
  o.json_schema = "{\"type\": \"object\"}";
  o.skip_preamble = true;
  CHECK_PROMPT(tavrin_render_vrn3(&o), 3,
               "{" BASE_JSON ", \"use_jinja\": true, \"reasoning_type\": \"enabled\", \"template_id\": "
               "\"vrn3-v3\", \"json_mode\": true, \"json_schema\": \"{\\\"type\\\": \\\"object\\\"}\", "
               "\"skip_preamble\": true}");

  /* A code is read only under its flag; a code out of range counts as 0. */
  o = vrn3_base();
  /* citation_quality is set without has_citation_quality, so the expected JSON carries no
     citation_quality at all. */
  o.citation_quality = 1;
  o.has_safety_mode = true;
  o.safety_mode = 7;
  /* The out-of-range safety code reaches the reference as "unknown". */
  CHECK_PROMPT(tavrin_render_vrn3(&o), 3, "{" BASE_JSON ", \"safety_mode\": \"unknown\"}");
}

static void test_vrn4(void) {
  CRenderVrn4Options o = vrn4_base();
  o.has_grounding = true;
  /* grounding code 2 stands for "disabled" in the reference configuration. */
  o.grounding = 2;
  CHECK_PROMPT(tavrin_render_vrn4(&o), 4, "{" BASE_JSON ", \"grounding\": \"disabled\"}");

  o = vrn4_base();
  o.use_jinja = true;
  o.platform_instruction = "Follow the house style.";
  o.has_reasoning_type = true;
  /* Code 2 of reasoning_type stands for "disabled", as code 1 stood for "enabled" in the Vorn 3
     case. */
  o.reasoning_type = 2;
  CHECK_PROMPT(tavrin_render_vrn4(&o), 4,
               "{" BASE_JSON ", \"use_jinja\": true, \"platform_instruction\": \"Follow the house style.\", "
               "\"reasoning_type\": \"disabled\"}");

  o.template_id = "vrn4-hf";
  CHECK_PROMPT(tavrin_render_vrn4(&o), 4,
               "{" BASE_JSON ", \"use_jinja\": true, \"platform_instruction\": \"Follow the house style.\", "
               "\"reasoning_type\": \"disabled\", \"template_id\": \"vrn4-hf\"}");
}

static void test_vrn5(void) {
  CRenderVrn4Options o = vrn4_base();
  /* Vorn 5 reuses the Vorn 4 options record; the version argument 5 makes the reference render
     Vorn 5 too. */
  CHECK_PROMPT(tavrin_render_vrn5(&o), 5, "{" BASE_JSON "}");

  o.has_reasoning_type = true;
  o.reasoning_type = 1;
  o.template_id = "vrn5-nested-xml";
  CHECK_PROMPT(tavrin_render_vrn5(&o), 5,
               "{" BASE_JSON ", \"reasoning_type\": \"enabled\", \"template_id\": \"vrn5-nested-xml\"}");
}

static void test_template_overrides(void) {
  /* A supplied Liquid template replaces the built-in one only without use_jinja. */
  CRenderVrn3Options o3 = vrn3_base();
  o3.template = "{{ extra }}|{{ citation_mode }}|{{ safety_mode }}";
  /* "x" comes from additional_template_fields; with no citation or safety flag set, citation_mode
     renders as ON and safety_mode as nothing. */
  CHECK_LITERAL(tavrin_render_vrn3(&o3), "x|ON|");
  o3.use_jinja = true;
  /* With use_jinja the supplied Liquid text is ignored, so the prompt equals the reference given
     no template at all. */
  CHECK_PROMPT(tavrin_render_vrn3(&o3), 3, "{" BASE_JSON ", \"use_jinja\": true}");

  /* A Jinja text without use_jinja: Vorn 3 renders its Liquid template, Vorn 5 the supplied text. */
  o3 = vrn3_base();
  o3.template_jinja = "jinja {{ extra }}";
  /* The Jinja text is ignored here, so the reference gets no template and the output is the
     built-in Liquid prompt. */
  CHECK_PROMPT(tavrin_render_vrn3(&o3), 3, "{" BASE_JSON "}");
  CRenderVrn4Options o4 = vrn4_base();
  o4.template_jinja = "jinja {{ extra }}";
  CHECK_LITERAL(tavrin_render_vrn5(&o4), "jinja x");

  /* Vorn 5 refuses a supplied Liquid template alone; a template id lifts the refusal. */
  o4 = vrn4_base();
  o4.template = "liquid";
  /* The refusal comes back as an error record carrying the validation error text, not as a crash
     or a NULL record. */
  CHECK_ERROR(tavrin_render_vrn5(&o4),
              "Template validation error: VRN5 does not support liquid templates; use template_jinja or "
              "template_id instead");
  o4.template_id = "vrn5";
  /* With the id set, the Liquid text is not used and the prompt equals the reference given only
     the id. */
  CHECK_PROMPT(tavrin_render_vrn5(&o4), 5, "{" BASE_JSON ", \"template_id\": \"vrn5\"}");
}

static void test_documents_and_json_texts(void) {
  /* A NULL or non-object document stands as an empty object. */
  const char* const docs[] = {documents[0], NULL, "[1, 2]"};
  CRenderVrn4Options o = vrn4_base();
  o.documents = docs;
  o.documents_count = COUNT(docs);
  /* A fields text that is not JSON and NULL escapes both leave their keys out of the reference
     configuration, so the expected JSON has neither. */
  o.additional_template_fields = "not JSON";
  o.escaped_special_tokens = NULL;
  CHECK_PROMPT(tavrin_render_vrn4(&o), 4,
               "{" CONVERSATION_JSON ", " TOOLS_JSON ", \"dev_instruction\": \"Answer briefly.\", \"documents\": "
               "[{\"title\": \"Paris\", \"text\": \"Mild in spring.\"}, {}, {}]}");
}

static void test_errors(void) {
  /* Each render entry point returns an error record for NULL options rather than NULL. */
  CHECK_ERROR(tavrin_render_vrn3(NULL), "null options pointer");
  CHECK_ERROR(tavrin_render_vrn4(NULL), "null options pointer");
  CHECK_ERROR(tavrin_render_vrn5(NULL), "null options pointer");
  tavrin_render_result_free(NULL);

  /* Template texts must be valid UTF-8, whichever of them the render would use. */
  CRenderVrn3Options o3 = vrn3_base();
  /* The invalid byte sits after a valid expression, so the whole text is checked, not just a
     prefix. */
  o3.template = "{{ extra }}\xFF";
  CHECK_FAULT(tavrin_render_vrn3(&o3));
  o3 = vrn3_base();
  /* A lead byte followed by an ASCII byte; Vorn 3 without use_jinja renders the Liquid template,
     yet this unused Jinja text still gives a fault. */
  o3.template_jinja = "\xC3(";
  CHECK_FAULT(tavrin_render_vrn3(&o3));
  CRenderVrn4Options o4 = vrn4_base();
  /* The text ends partway through a three-byte character. */
  o4.template_jinja = "ok\xE2\x82";
  CHECK_FAULT(tavrin_render_vrn5(&o4));

  /* A NULL required text is a fault result, not a crash. */
  o3 = vrn3_base();
  o3.template = NULL;
  /* The fault text names the field that was NULL. */
  CHECK_ERROR(tavrin_render_vrn3(&o3), "internal error: template is NULL, but the text is required");
  /* A tool call with a NULL name inside a message gets the same kind of fault, naming
     CToolCall.name. */
  const CToolCall nameless[] = {{"call-1", NULL, "{}"}};
  const CMessage with_nameless[] = {{.role = ROLE_CHATBOT, .tool_calls = nameless, .tool_calls_count = 1}};
  o4 = vrn4_base();
  o4.messages = with_nameless;
  o4.messages_count = 1;
  CHECK_ERROR(tavrin_render_vrn4(&o4), "internal error: CToolCall.name is NULL, but the text is required");

  /* The renderer's own errors, as the reference reports them too. */
  const CContent part[] = {{.type = CONTENT_TEXT, .text = "part"}};
  const CContent multipart[] = {{.type = CONTENT_MULTIPART, .multipart = part, .multipart_count = 1}};
  /* A tool message whose content is multipart; Vorn 3 rejects it with a validation error, not a
     fault. */
  const CMessage with_multipart[] = {{.role = ROLE_TOOL, .content = multipart, .content_count = 1, .tool_call_id = "c"}};
  o3 = vrn3_base();
  o3.messages = with_multipart;
  o3.messages_count = 1;
  CHECK_ERROR(tavrin_render_vrn3(&o3), "Template validation error: multipart content type is not supported for vorn 3");
  o4 = vrn4_base();
  o4.use_jinja = true;
  /* The id "vrn5" is unknown to the Vorn 4 render, so it reports an unknown-template error. */
  o4.template_id = "vrn5";
  CHECK_ERROR(tavrin_render_vrn4(&o4), "Template validation error: unknown template id: vrn5");

  /* A prompt holding U+0000 cannot cross as a C string. */
  o3 = vrn3_base();
  o3.template = "{{ z }}";
  /* The JSON escape puts a NUL byte in the rendered prompt, so the record carries the fixed error
     text instead of a truncated prompt. */
  o3.additional_template_fields = "{\"z\": \"a\\u0000b\"}";
  CHECK_ERROR(tavrin_render_vrn3(&o3), "result contained null bytes");
}

/* Text that a template builds from escapes or decoded bytes is UTF-8. */
static void test_built_text_is_utf8(void) {
  static const struct {
    /* A case sets exactly one of liquid and jinja; the other stays NULL. */
    const char* liquid; /* NULL: the case is a Jinja template */
    const char* jinja;
    const char* prompt;
  } cases[] = {
      {NULL, "{{ \"\\ud83d\\ude00\" }}", "\xF0\x9F\x98\x80"},
      {NULL, "{{ \"a\\ud800\" }}", "a\xEF\xBF\xBD"},
      {NULL, "{{ \"\\udc00\\ud800\" }}", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"{{ '%FF' | url_decode }}", NULL, "\xEF\xBF\xBD"},
      {"{{ '%E2%82A' | url_decode }}", NULL, "\xEF\xBF\xBD" "A"},
      {"{{ '/w==' | base64_decode }}", NULL, "\xEF\xBF\xBD"},
  };
  for (size_t i = 0; i < COUNT(cases); ++i) {
    CRenderVrn4Options o = vrn4_base();
    if (cases[i].liquid != NULL) {
      o.template = cases[i].liquid;
    } else {
      /* A Jinja case needs use_jinja, since without it Vorn 4 renders the Liquid template. */
      o.use_jinja = true;
      o.template_jinja = cases[i].jinja;
    }
    CHECK_LITERAL(tavrin_render_vrn4(&o), cases[i].prompt);
  }
}

/* A renderer error arrives whole, or, when it holds U+0000 that a C string cannot carry, as the
 * fixed text that says so. */
static void test_error_texts_with_nul(void) {
  static const struct {
    const char* liquid; /* NULL: the case is a Jinja template */
    const char* jinja;
    const char* fields;
    const char* error;
  } cases[] = {
      {NULL, "{{ x|map(x) }}", "{\"x\": \"a\\u0000b\"}", "error message contained null bytes"},
      {NULL, "{{ x|map(x) }}", "{\"x\": \"ab\"}", "Template parsing error: chat_template.jinja:1: No filter named 'ab'."},
      {"{{ x | map: p }}", NULL, "{\"x\": [[1]], \"p\": \"a\\u0000b\"}", "error message contained null bytes"},
      {"{{ x | map: p }}", NULL, "{\"x\": [[1]], \"p\": \"ab\"}",
       "Template parsing error: Liquid error (line 1): cannot select the property 'ab'"},
  };
  for (size_t i = 0; i < COUNT(cases); ++i) {
    CRenderVrn4Options o = vrn4_base();
    /* Each case sets its own fields, so "extra" from the base is not present in these renders. */
    o.additional_template_fields = cases[i].fields;
    if (cases[i].liquid != NULL) {
      o.template = cases[i].liquid;
    } else {
      o.use_jinja = true;
      o.template_jinja = cases[i].jinja;
    }
    CHECK_ERROR(tavrin_render_vrn4(&o), cases[i].error);
  }
}

/* Every test runs even after failures, and the exit code comes only from the total count. */
int main(void) {
  test_vrn3();
  test_vrn4();
  test_vrn5();
  test_template_overrides();
  test_documents_and_json_texts();
  test_errors();
  test_built_text_is_utf8();
  test_error_texts_with_nul();
  if (failures > 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("all render checks passed\n");
  return 0;
}
