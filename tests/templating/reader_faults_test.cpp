// Faults of the configuration reader: input JSON text → the read error's display text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "templating/options.h"
#include "templating/read_error.h"

namespace orvane_tavrin::templating {
namespace {

// One table row for `expect_faults`: a JSON text to read, and the exact display text its read
// error must have.
struct Case {
  std::string input;     // JSON text of a whole configuration
  std::string expected;  // display text of the read error
};

// Parses the text and reads it as `Options`, returning the display text of the `ReadError` thrown.
// Parsing sits outside the `try`, so only faults raised while reading become text, and inputs must
// be well-formed JSON. If reading succeeds, a sentinel is returned instead, so a missing fault
// shows up as a mismatched string rather than an aborted test.
template <class Options>
std::string fault_of(const std::string& text) {
  const json::Json value = json::parse(text);
  try {
    Options::deserialize(value);
  } catch (const ReadError& error) {
    // `what()` must give the same text as `display()`, so code that catches the error as a
    // standard exception reports the same path and message.
    EXPECT_STREQ(error.what(), error.display().c_str());
    return error.display();
  }
  // Also used on valid inputs, where a test compares against this exact sentinel.
  return "(read without fault)";
}

template <class Options>
void expect_faults(const std::vector<Case>& cases) {
  // The input is streamed into the failure message so a failing row can be identified among many.
  for (const auto& c : cases) EXPECT_EQ(fault_of<Options>(c.input), c.expected) << c.input;
}

// The 17 accepted keys of `RenderVrn3Options`, in the order an unknown-field fault lists them.
// This is the same count and order as the array form's positions.
constexpr const char* kVrn3Keys =
    "one of `messages`, `template_id`, `template`, `template_jinja`, `use_jinja`, `dev_instruction`, "
    "`documents`, `available_tools`, `safety_mode`, `citation_quality`, `reasoning_type`, `skip_preamble`, "
    "`response_prefix`, `json_schema`, `json_mode`, `additional_template_fields`, `escaped_special_tokens`";
// The 16 keys of `RenderVrn4Options`. Compared with Vorn 3, it drops `safety_mode`,
// `citation_quality` and `skip_preamble`, and adds `platform_instruction` and `grounding`.
constexpr const char* kVrn4Keys =
    "one of `messages`, `template_id`, `template`, `template_jinja`, `use_jinja`, `dev_instruction`, "
    "`platform_instruction`, `documents`, `available_tools`, `grounding`, `reasoning_type`, `response_prefix`, "
    "`json_schema`, `json_mode`, `additional_template_fields`, `escaped_special_tokens`";

// Display formatting only; no reading is involved. Key segments are joined with a dot, and an
// index is written as `[n]` with no dot before it. An empty path gives the bare message. An empty
// key still gets its separator, and keys containing dots or brackets are written unchanged.
TEST(ReadError, DisplayJoinsKeysWithDotsAndWritesIndexesInBrackets) {
  using Path = std::vector<ReadError::Segment>;
  // A path segment is built either from a `std::string` key or a `std::size_t` index. For example,
  // key `messages`, index 1, key `content`, index 0 displays as `messages[1].content[0]`.
  const std::pair<Path, const char*> cases[] = {
      {{}, "missing field `x`"},
      {{std::string("messages"), std::size_t{1}, std::string("content"), std::size_t{0}},
       "messages[1].content[0]: missing field `x`"},
      {{std::size_t{0}, std::size_t{1}, std::string("a")}, "[0][1].a: missing field `x`"},
      {{std::string(""), std::string("b")}, ".b: missing field `x`"},
      {{std::string("a.b"), std::string("[0]")}, "a.b.[0]: missing field `x`"},  // keys verbatim
  };
  // Besides the display text, the message and path given to the constructor must come back
  // unchanged.
  for (const auto& [path, text] : cases) {
    const ReadError error(path, "missing field `x`");
    EXPECT_EQ(error.display(), text);
    EXPECT_EQ(error.message(), "missing field `x`");
    EXPECT_EQ(error.path(), path);
  }
}

// How the found value is written in a type fault. Integers are shown as written, up to the largest
// 64-bit unsigned value. Floating-point numbers always keep a decimal point and never use an
// exponent: `1e16` becomes `10000000000000000.0`, `1e-7` becomes `0.0000001`, and `-0.0` keeps its
// sign. Null, sequences and maps are named without their contents, and strings are quoted.
TEST(ReadFaults, FoundValuesAreDescribedInTypeFaults) {
  // `template` and `template_jinja` expect "a borrowed string", while `template_id` and other text
  // fields expect "a string".
  expect_faults<RenderVrn3Options>({
      {R"({"use_jinja": 1})", "use_jinja: invalid type: integer `1`, expected a boolean"},
      {R"({"use_jinja": -42})", "use_jinja: invalid type: integer `-42`, expected a boolean"},
      {R"({"use_jinja": 18446744073709551615})",
       "use_jinja: invalid type: integer `18446744073709551615`, expected a boolean"},
      {R"({"use_jinja": 1.5})", "use_jinja: invalid type: floating point `1.5`, expected a boolean"},
      {R"({"use_jinja": 2.0})", "use_jinja: invalid type: floating point `2.0`, expected a boolean"},
      {R"({"use_jinja": -0.0})", "use_jinja: invalid type: floating point `-0.0`, expected a boolean"},
      {R"({"use_jinja": 1e16})",
       "use_jinja: invalid type: floating point `10000000000000000.0`, expected a boolean"},
      {R"({"use_jinja": 1e-7})", "use_jinja: invalid type: floating point `0.0000001`, expected a boolean"},
      {R"({"use_jinja": 0.1})", "use_jinja: invalid type: floating point `0.1`, expected a boolean"},
      {R"({"use_jinja": null})", "use_jinja: invalid type: null, expected a boolean"},
      {R"({"use_jinja": []})", "use_jinja: invalid type: sequence, expected a boolean"},
      {R"({"use_jinja": {}})", "use_jinja: invalid type: map, expected a boolean"},
      {R"({"use_jinja": "true"})", R"(use_jinja: invalid type: string "true", expected a boolean)"},
      {R"({"template": true})", "template: invalid type: boolean `true`, expected a borrowed string"},
      {R"({"template": false})", "template: invalid type: boolean `false`, expected a borrowed string"},
      // Quotes, backslashes and control characters are escaped; other characters are kept.
      {R"({"use_jinja": "q\"b\\n\n\t\r\u0000\u001b\u007f\u0085 é\u2028"})",
       "use_jinja: invalid type: string \"q\\\"b\\\\n\\n\\t\\r\\0\\u{1b}\\u{7f}\\u{85} \xC3\xA9\xE2\x80\xA8\", "
       "expected a boolean"},
  });
}

// A whole document that is not a record faults with an empty path and "expected struct" plus the
// options name. Key matching is case-sensitive (`Messages` is unknown), and each unknown key lists
// every accepted key. Enum texts are echoed in lower case in the fault (`STRICTER` becomes
// `'stricter'`), and non-string enum values are type faults. A map entry's key becomes a path
// segment, as in `escaped_special_tokens.<b>`.
TEST(ReadFaults, ConfigurationFields) {
  // Also checks the reading order: with two bad entries, whichever comes first in the text is the
  // one reported.
  expect_faults<RenderVrn3Options>({
      {"5", "invalid type: integer `5`, expected struct RenderVrn3Options"},
      {"null", "invalid type: null, expected struct RenderVrn3Options"},
      {R"({"grounding": "enabled"})", std::string("grounding: unknown field `grounding`, expected ").append(kVrn3Keys)},
      {R"({"vrn5_mode": true})", std::string("vrn5_mode: unknown field `vrn5_mode`, expected ").append(kVrn3Keys)},
      {R"({"Messages": []})", std::string("Messages: unknown field `Messages`, expected ").append(kVrn3Keys)},
      {R"({"json_schema": {"type": "object"}})", "json_schema: invalid type: map, expected a string"},
      {R"({"template": null})", "template: invalid type: null, expected a borrowed string"},
      {R"({"template_jinja": 0})", "template_jinja: invalid type: integer `0`, expected a borrowed string"},
      {R"({"template_id": 3})", "template_id: invalid type: integer `3`, expected a string"},
      {R"({"skip_preamble": null})", "skip_preamble: invalid type: null, expected a boolean"},
      {R"({"messages": null})", "messages: invalid type: null, expected a sequence"},
      {R"({"available_tools": {}})", "available_tools: invalid type: map, expected a sequence"},
      {R"({"documents": {"a": 1}})", "documents: invalid type: map, expected a sequence"},
      {R"({"documents": [{}, {}, "x"]})", R"(documents[2]: invalid type: string "x", expected a map)"},
      {R"({"documents": [null]})", "documents[0]: invalid type: null, expected a map"},
      {R"({"additional_template_fields": null})",
       "additional_template_fields: invalid type: null, expected a map"},
      {R"({"additional_template_fields": [1]})",
       "additional_template_fields: invalid type: sequence, expected a map"},
      {R"({"escaped_special_tokens": ["a"]})", "escaped_special_tokens: invalid type: sequence, expected a map"},
      {R"({"escaped_special_tokens": {"<a>": "x", "<b>": null}})",
       "escaped_special_tokens.<b>: invalid type: null, expected a string"},
      {R"({"safety_mode": "STRICTER"})",
       "safety_mode: invalid SafetyMode 'stricter', expected one of: unknown, none, strict, contextual"},
      {R"({"citation_quality": 2})", "citation_quality: invalid type: integer `2`, expected a string"},
      {R"({"citation_quality": "Maybe"})",
       "citation_quality: invalid CitationQuality 'maybe', expected one of: unknown, off, on"},
      {R"({"reasoning_type": ["enabled"]})", "reasoning_type: invalid type: sequence, expected a string"},
      // The first fault in entry order is the one reported.
      {R"({"use_jinja": 0, "bogus": 1})", "use_jinja: invalid type: integer `0`, expected a boolean"},
      {R"({"bogus": 1, "use_jinja": 0})", std::string("bogus: unknown field `bogus`, expected ").append(kVrn3Keys)},
  });
  // Keys that only Vorn 3 accepts are unknown here, even with a null value. So the unknown-key
  // check comes before any type check.
  expect_faults<RenderVrn4Options>({
      {R"("config")", R"(invalid type: string "config", expected struct RenderVrn4Options)"},
      {R"({"skip_preamble": false})",
       std::string("skip_preamble: unknown field `skip_preamble`, expected ").append(kVrn4Keys)},
      {R"({"safety_mode": null})", std::string("safety_mode: unknown field `safety_mode`, expected ").append(kVrn4Keys)},
      {R"({"citation_quality": "on"})",
       std::string("citation_quality: unknown field `citation_quality`, expected ").append(kVrn4Keys)},
      {R"({"grounding": 2})", "grounding: invalid type: integer `2`, expected a string"},
      {R"({"grounding": "maybe"})",
       "grounding: invalid Grounding 'maybe', expected one of: unknown, enabled, disabled"},
      {R"({"platform_instruction": {}})", "platform_instruction: invalid type: map, expected a string"},
  });
}

// `vrn3_full` is left without its closing bracket so that extra elements can be appended before
// closing it.
TEST(ReadFaults, ConfigurationArrayFormLengths) {
  // 17 positions for Vorn 3, 16 for Vorn 4; the array's elements are read before its length is judged.
  const std::string vrn3_full =
      R"([[], null, "t", "", false, null, [], [], null, null, null, false, null, null, false, {}, {})";
  // Positions 0 to 9 are `messages`, `template_id`, `template`, `template_jinja`, `use_jinja`,
  // `dev_instruction`, `platform_instruction`, `documents`, `available_tools` and `grounding`.
  // That is why a bad value at index 9 below is a `grounding` type fault.
  const std::string vrn4_full = R"([[], null, "t", "", false, null, null, [], [], null, null, null, null, false, {}, {})";
  // Both full arrays must read cleanly, so every fault below comes only from what the rows change.
  EXPECT_EQ(fault_of<RenderVrn3Options>(vrn3_full + "]"), "(read without fault)");
  EXPECT_EQ(fault_of<RenderVrn4Options>(vrn4_full + "]"), "(read without fault)");
  // Too many elements are reported with the whole count and an empty path: 17 plus 1 gives 18, and
  // 17 plus 3 gives 20. A bad element (`1` as `use_jinja` at index 4) wins over the excess length.
  // A one-element array with a bad first element reports the element rather than its shortness.
  expect_faults<RenderVrn3Options>({
      {(vrn3_full + ", 0]"), "invalid length 18, expected fewer elements in array"},
      {(vrn3_full + ", 0, 0, 0]"), "invalid length 20, expected fewer elements in array"},
      {R"([[], null, "t", "", 1, null, [], [], null, null, null, false, null, null, false, {}, {}, 0])",
       "[4]: invalid type: integer `1`, expected a boolean"},
      {R"([null])", "[0]: invalid type: null, expected a sequence"},
  });
  // A 10-element array faults on its last element, the `grounding` string at index 9, instead of
  // on its length.
  expect_faults<RenderVrn4Options>({
      {(vrn4_full + ", {}]"), "invalid length 17, expected fewer elements in array"},
      {R"([[], null, "t", "", false, null, null, [], [], 7])", "[9]: invalid type: integer `7`, expected a string"},
  });
}

// A missing field is reported at the record's own path, not at the field. An unknown key adds its
// own segment, and its fault lists only that record's keys. A wrong-typed image names `struct
// Image`, while a wrong-typed document expects "a map".
TEST(ReadFaults, MessagesContentAndTools) {
  // The `Tool` row passing `parameters: {}` without `description` shows that a missing field is
  // judged after the keys that are present are read.
  expect_faults<RenderVrn3Options>({
      {R"({"messages": [{"role": "user"}, {"role": "user", "content": [{"text": "hi"}]}]})",
       "messages[1].content[0]: missing field `type`"},
      {R"({"messages": [{"role": "chatbot", "tool_calls": [
           {"id": "a", "name": "f", "parameters": "{}"}, {"id": "b", "name": "f", "parameters": "{}"},
           {"id": "c", "name": "f", "parameters": {"x": 1}}]}]})",
       "messages[0].tool_calls[2].parameters: invalid type: map, expected a string"},
      {R"({"available_tools": [{"name": "f", "extra": 1}]})",
       "available_tools[0].extra: unknown field `extra`, expected one of `name`, `description`, `parameters`"},
      {R"({"available_tools": [{"name": "f", "description": "d", "parameters": "{}"}]})",
       R"(available_tools[0].parameters: invalid type: string "{}", expected a map)"},
      {R"({"available_tools": [{"name": "f", "parameters": {}}]})", "available_tools[0]: missing field `description`"},
      {R"({"available_tools": [["f", "d"]]})", "available_tools[0]: invalid length 2, expected struct Tool with 3 elements"},
      {R"({"messages": [{"role": "user", "content": [{"type": "text", "text": "a"}, {"type": "image", "image": {}}]}]})",
       "messages[0].content[1].image: missing field `template_placeholder`"},
      {R"({"messages": [{"role": "user", "content": [{"type": "image", "image": {"template_placeholder": "<i>", "url": "u"}}]}]})",
       "messages[0].content[0].image.url: unknown field `url`, expected `template_placeholder`"},
      {R"({"messages": [{"role": "user", "content": [{"type": "image", "image": []}]}]})",
       "messages[0].content[0].image: invalid length 0, expected struct Image with 1 element"},
      {R"({"messages": [{"role": "user", "content": [{"type": "image", "image": "<i>"}]}]})",
       R"(messages[0].content[0].image: invalid type: string "<i>", expected struct Image)"},
      {R"({"messages": [{"role": "user"}, {"role": "user"}, {"role": "user", "content": null}]})",
       "messages[2].content: invalid type: null, expected a sequence"},
      {R"({"messages": [{"Role": "user"}]})",
       "messages[0].Role: unknown field `Role`, expected one of `role`, `content`, `tool_calls`, `tool_call_id`, `citations`"},
      {R"({"messages": [{"role": "user", "content": [{"type": "text", "Text": "a"}]}]})",
       "messages[0].content[0].Text: unknown field `Text`, expected one of `type`, `text`, `thinking`, `image`, "
       "`document`, `multipart`"},
      {R"({"messages": [{}]})", "messages[0]: missing field `role`"},
      {R"({"messages": [{"content": null}]})", "messages[0].content: invalid type: null, expected a sequence"},
      {R"({"messages": ["user"]})", R"(messages[0]: invalid type: string "user", expected struct Message)"},
      {R"({"messages": [{"role": null}]})", "messages[0].role: invalid type: null, expected a string"},
      {R"({"messages": [{"role": "Admin"}]})",
       "messages[0].role: invalid Role 'admin', expected one of: unknown, system, user, chatbot, tool"},
      {R"({"messages": [{"role": "user", "tool_call_id": 5}]})",
       "messages[0].tool_call_id: invalid type: integer `5`, expected a string"},
      {R"({"messages": [{"role": "user", "content": [{"type": null}]}]})",
       "messages[0].content[0].type: invalid type: null, expected a string"},
      {R"({"messages": [{"role": "user", "content": [{"type": "video"}]}]})",
       "messages[0].content[0].type: invalid ContentType 'video', expected one of: unknown, text, thinking, image, "
       "document, multipart"},
      {R"({"messages": [{"role": "user", "content": [{"type": "document", "document": "d"}]}]})",
       R"(messages[0].content[0].document: invalid type: string "d", expected a map)"},
      {R"({"messages": [{"role": "user", "content": [{"type": "multipart", "multipart": [{"type": "text", "text": 1}]}]}]})",
       "messages[0].content[0].multipart[0].text: invalid type: integer `1`, expected a string"},
      {R"({"messages": [{"role": "chatbot", "tool_calls": [{}]}]})", "messages[0].tool_calls[0]: missing field `id`"},
      {R"({"messages": [{"role": "chatbot", "tool_calls": [{"id": "x"}]}]})",
       "messages[0].tool_calls[0]: missing field `name`"},
      {R"({"messages": [{"role": "chatbot", "tool_calls": [{"id": "x", "name": "f", "parameters": "{}", "type": "function"}]}]})",
       "messages[0].tool_calls[0].type: unknown field `type`, expected one of `id`, `name`, `parameters`"},
  });
}

// Keys are compared a word at a time: a key one byte off a field key, at either end or inside, at every
// size the comparison treats apart (under 4 bytes, under 8, up to 16, longer), is no field.
TEST(ReadFaults, KeysOneByteOffAFieldKeyAreUnknown) {
  // The keys of a message record, in the order its unknown-field faults list them.
  const std::string message_keys = "expected one of `role`, `content`, `tool_calls`, `tool_call_id`, `citations`";
  // The three keys of a tool-call record.
  const std::string call_keys = "expected one of `id`, `name`, `parameters`";
  // Each row puts one altered key, with a null or text value, into the smallest record that holds
  // it. The expected fault then carries that record's key list.
  std::vector<Case> message_cases;
  // Altered keys are 4 bytes (against `role`), 7 (`content`), 9 to 11 (`citations`, `tool_calls`,
  // `tool_calls_`) and 12 (`tool_call_id`). The change is at the first, a middle or the last byte,
  // or is one added byte.
  for (const char* key : {"rolf", "sole", "rxle", "conteny", "dontent", "conxent", "tool_callz", "tool_calls_",
                          "tool_call_ie", "tool_cxll_id", "citationz", "_itations"}) {
    message_cases.push_back({std::string(R"({"messages": [{")") + key + R"(": null}]})",
                             std::string("messages[0].") + key + ": unknown field `" + key + "`, " + message_keys});
  }
  // Against the 2-byte key `id`: a changed last byte, a changed first byte, and a 1-byte prefix.
  for (const char* key : {"ie", "jd", "i"}) {
    message_cases.push_back(
        {std::string(R"({"messages": [{"role": "chatbot", "tool_calls": [{")") + key + R"(": "x"}]}]})",
         std::string("messages[0].tool_calls[0].") + key + ": unknown field `" + key + "`, " + call_keys});
  }
  // Messages are read the same way by both versions, so the Vorn 4 reader is enough here.
  expect_faults<RenderVrn4Options>(message_cases);
  std::vector<Case> config_cases;
  // Options keys from 8 bytes (`messagez`) up to 26, covering the sizes past 16. The last key
  // differs from a real key only in the case of its first byte.
  for (const char* key : {"messagez", "template_ix", "templatX_jinja", "response_prefiy", "jsonXschema",
                          "platform_instructioN", "additional_templatX_fields", "Additional_template_fields"}) {
    config_cases.push_back({std::string(R"({")") + key + R"(": null})",
                            std::string(key) + ": unknown field `" + key + "`, expected " + kVrn4Keys});
  }
  expect_faults<RenderVrn4Options>(config_cases);
}

// In array form, a `Message` has `role`, `content`, `tool_calls`, `tool_call_id` and `citations`.
// The last one may be left off, since 4-element messages read past their length here. A `Content`
// has 6 positions (`type`, `text`, `thinking`, `image`, `document`, `multipart`), a `ToolCall` 3,
// a `Source` 2 and a `Tool` 3. Each array entered adds `[i]` to the path: `messages[0][1][0][3]`
// is the image of the first content of the first message.
TEST(ReadFaults, ArrayFormsOfRecordsAddAnIndexPerElementEntered) {
  // A record given as an object inside an array form, like the image, switches the path back to
  // key segments.
  expect_faults<RenderVrn3Options>({
      {R"({"messages": [[]]})", "messages[0]: invalid length 0, expected struct Message with 5 elements"},
      {R"({"messages": [["user"]]})", "messages[0]: invalid length 3, expected struct Message with 5 elements"},
      {R"({"messages": [["user", []]]})", "messages[0]: invalid length 3, expected struct Message with 5 elements"},
      {R"({"messages": [["user", [], []]]})", "messages[0]: invalid length 3, expected struct Message with 5 elements"},
      {R"({"messages": [["user", [], [], null, [], 0]]})",
       "messages[0]: invalid length 6, expected fewer elements in array"},
      {R"({"messages": [["user", [["text", "a"]], [], null]]})",
       "messages[0][1][0]: invalid length 2, expected struct Content with 6 elements"},
      {R"({"messages": [["user", [["text", "a", null, null, null, null, 0]], [], null]]})",
       "messages[0][1][0]: invalid length 7, expected fewer elements in array"},
      // A fault inside an element comes before the length of the array holding it.
      {R"({"messages": [["user", [["text", 1, null, null, null, null, 0]], [], null]]})",
       "messages[0][1][0][1]: invalid type: integer `1`, expected a string"},
      {R"({"messages": [["user", [["image", null, null, {"template_placeholder": 1}, null, null]], [], null]]})",
       "messages[0][1][0][3].template_placeholder: invalid type: integer `1`, expected a string"},
      {R"({"messages": [["chatbot", [], [["id", "f"]], null]]})",
       "messages[0][2][0]: invalid length 2, expected struct ToolCall with 3 elements"},
      {R"({"messages": [["chatbot", [], [["id", "f", "{}", 1]], null]]})",
       "messages[0][2][0]: invalid length 4, expected fewer elements in array"},
      {R"({"messages": [["user", [], [], null, [[0, 1, "a", [[0]], false]]]]})",
       "messages[0][4][0][3][0]: invalid length 1, expected struct Source with 2 elements"},
      {R"({"messages": [[1]]})", "messages[0][0]: invalid type: integer `1`, expected a string"},
      {R"({"available_tools": [["f", "d", {}, {}]]})",
       "available_tools[0]: invalid length 4, expected fewer elements in array"},
  });
}

// A citation in object form must have all five fields, including `is_thinking`. With several
// fields missing, `start_index` is reported first. Index fields read as `usize`: a negative
// integer is an "invalid value", while floating-point numbers (even `2.0`) and strings are
// "invalid type". An array form must have exactly 5 elements.
TEST(ReadFaults, Citations) {
  // Wraps a citations value into the first and only message of a Vorn 3 options document, so every
  // path starts `messages[0].citations`.
  const auto in_message = [](const std::string& citations) {
    return R"({"messages": [{"role": "chatbot", "citations": )" + citations + "}]}";
  };
  const std::pair<std::string, const char*> cases[] = {
      {R"([{"start_index": 0, "end_index": 1, "text": "a", "sources": []}])",
       "messages[0].citations[0]: missing field `is_thinking`"},
      {R"([{}])", "messages[0].citations[0]: missing field `start_index`"},
      {R"([{"start_index": -1}])",
       "messages[0].citations[0].start_index: invalid value: integer `-1`, expected usize"},
      {R"([{"start_index": 1.5}])",
       "messages[0].citations[0].start_index: invalid type: floating point `1.5`, expected usize"},
      {R"([{"start_index": 2.0}])",
       "messages[0].citations[0].start_index: invalid type: floating point `2.0`, expected usize"},
      {R"([{"start_index": "3"}])",
       R"(messages[0].citations[0].start_index: invalid type: string "3", expected usize)"},
      {R"([{"start_index": 0, "end_index": 1, "text": "a", "sources": [{"tool_call_index": 0}], "is_thinking": false}])",
       "messages[0].citations[0].sources[0]: missing field `tool_result_indices`"},
      {R"([{"start_index": 0, "end_index": 1, "text": "a", "sources": [{"tool_call_index": 0, "tool_result_indices": [1, -2]}], "is_thinking": false}])",
       "messages[0].citations[0].sources[0].tool_result_indices[1]: invalid value: integer `-2`, expected usize"},
      {R"([{"start_index": 0, "end_index": 1, "text": "a", "sources": ["s"], "is_thinking": false}])",
       R"(messages[0].citations[0].sources[0]: invalid type: string "s", expected struct Source)"},
      {R"([{"start_index": 0, "end_index": 1, "text": "a", "sources": [], "is_thinking": 0}])",
       "messages[0].citations[0].is_thinking: invalid type: integer `0`, expected a boolean"},
      {R"([[0, 1, "a", []]])", "messages[0].citations[0]: invalid length 4, expected struct FilterCitation with 5 elements"},
      {R"([[]])", "messages[0].citations[0]: invalid length 0, expected struct FilterCitation with 5 elements"},
      {R"([[0, 1, "a", [], false, null]])", "messages[0].citations[0]: invalid length 6, expected fewer elements in array"},
      {R"([[0, 1, "a", [[0, [], 9]], false]])",
       "messages[0].citations[0][3][0]: invalid length 3, expected fewer elements in array"},
      {R"([true])", "messages[0].citations[0]: invalid type: boolean `true`, expected struct FilterCitation"},
      {R"({})", "messages[0].citations: invalid type: map, expected a sequence"},
  };
  // Pairs are used here instead of `Case`, so each input is the citations text alone and the
  // failure message shows just that.
  for (const auto& [citations, expected] : cases) {
    EXPECT_EQ(fault_of<RenderVrn3Options>(in_message(citations)), expected) << citations;
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
