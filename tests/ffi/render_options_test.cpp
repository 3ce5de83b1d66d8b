/*
 * Tests that convert_vrn3_options and convert_vrn4_options turn a C render record into templating
 * options. Zeroed fields give the defaults, and texts and flags are copied. Presence flags choose
 * between a code and its default, and JSON texts that are not objects become empty objects. The
 * two template texts are checked, then chosen by use_jinja. Each test starts from vrn3_record or
 * vrn4_record, sets a few fields, converts, and compares field by field; a rejected record
 * surfaces as an InternalFault whose message is compared. Including layout_asserts.h repeats the
 * record layout checks in this C++ build.
 */
#include "ffi/render_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/fault_guard.h"
#include "layout_asserts.h"

namespace orvane_tavrin::ffi {
namespace {

using json::Json;
using templating::CitationQuality;
using templating::Grounding;
using templating::ReasoningType;
using templating::SafetyMode;
using templating::SpecialTokenMap;

// A record as a C caller zero-initialises it, with the two required template texts empty.
CRenderVrn3Options vrn3_record() {
  // Value-initialisation zeroes every pointer, count, code and flag, as a C caller's zeroing
  // would.
  CRenderVrn3Options in{};
  // Both template texts are required: a NULL one is a fault, as TemplatesMustBeValidUtf8AndNotNull
  // shows. So the base record sets both to empty, which the converters treat as not supplied.
  in.template_ = "";
  in.template_jinja = "";
  return in;
}

// Same base record for Vorn 4; the two record types differ in fields, so each needs its own
// builder.
CRenderVrn4Options vrn4_record() {
  CRenderVrn4Options in{};
  in.template_ = "";
  in.template_jinja = "";
  return in;
}

// A default-constructed options object supplies the built-in Liquid text to compare against, since
// an empty template_ falls back to it.
TEST(ConvertOptions, ZeroedRecordsGiveTheDefaults) {
  const templating::RenderVrn3Options v3 = convert_vrn3_options(vrn3_record());
  const templating::RenderVrn3Options d3;
  EXPECT_TRUE(v3.messages.empty());
  EXPECT_EQ(v3.template_id, std::nullopt);
  EXPECT_EQ(v3.template_, d3.template_);
  EXPECT_EQ(v3.template_jinja, "");
  EXPECT_EQ(v3.dev_instruction, std::nullopt);
  EXPECT_TRUE(v3.documents.empty());
  EXPECT_TRUE(v3.available_tools.empty());
  EXPECT_EQ(v3.safety_mode, std::nullopt);
  // citation_quality is not optional: with its flag false it takes CitationQuality::On rather than
  // nullopt, as grounding takes Grounding::Enabled below.
  EXPECT_EQ(v3.citation_quality, CitationQuality::On);
  EXPECT_EQ(v3.reasoning_type, std::nullopt);
  EXPECT_EQ(v3.response_prefix, std::nullopt);
  EXPECT_EQ(v3.json_schema, std::nullopt);
  // A NULL additional_template_fields text gives an empty object, not JSON null.
  EXPECT_EQ(v3.additional_template_fields, Json::object());
  EXPECT_TRUE(v3.escaped_special_tokens.empty());

  const templating::RenderVrn4Options v4 = convert_vrn4_options(vrn4_record());
  const templating::RenderVrn4Options d4;
  EXPECT_EQ(v4.template_, d4.template_);
  EXPECT_EQ(v4.template_jinja, "");
  EXPECT_EQ(v4.platform_instruction, std::nullopt);
  EXPECT_EQ(v4.grounding, Grounding::Enabled);
  EXPECT_EQ(v4.reasoning_type, std::nullopt);
}

// An empty response_prefix stays present as "" rather than becoming nullopt. json_schema is copied
// as text without being parsed, so "{not parsed" passes through.
TEST(ConvertOptions, ScalarsAndTextsAreCopied) {
  CRenderVrn3Options in = vrn3_record();
  in.template_id = "vrn3-v2";
  in.use_jinja = true;
  in.dev_instruction = "Be brief.";
  in.skip_preamble = true;
  in.response_prefix = "";
  in.json_schema = "{not parsed";
  in.json_mode = true;
  const templating::RenderVrn3Options v3 = convert_vrn3_options(in);
  EXPECT_EQ(v3.template_id, "vrn3-v2");
  EXPECT_TRUE(v3.use_jinja);
  EXPECT_EQ(v3.dev_instruction, "Be brief.");
  EXPECT_TRUE(v3.skip_preamble);
  EXPECT_EQ(v3.response_prefix, "");
  EXPECT_EQ(v3.json_schema, "{not parsed");
  EXPECT_TRUE(v3.json_mode);

  CRenderVrn4Options in4 = vrn4_record();
  // Invalid UTF-8 in an instruction is not a fault: the byte 0xFF becomes U+FFFD, the three bytes
  // EF BF BD.
  in4.platform_instruction = "\xFF";
  in4.dev_instruction = "dev";
  in4.json_mode = true;
  const templating::RenderVrn4Options v4 = convert_vrn4_options(in4);
  EXPECT_EQ(v4.platform_instruction, "\xEF\xBF\xBD");
  EXPECT_EQ(v4.dev_instruction, "dev");
  EXPECT_TRUE(v4.json_mode);
}

// One presence flag and one code, applied to every flagged field of both records at once.
struct CodeCase {
  const char* name;
  bool present;
  std::int32_t code;
};

TEST(ConvertOptions, PresenceFlagsChooseBetweenTheCodeAndTheDefault) {
  // Flag false: the code is not read, the default stays. Flag true: the code, out of range as 0.
  const CodeCase cases[] = {{"absent", false, 1}, {"code 1", true, 1}, {"code 0", true, 0},
                            {"code 7", true, 7}, {"code -1", true, -1}};
  // Each case sets all the flags to the same value and all the codes to the same number, so one
  // expectation covers every field.
  for (const auto& c : cases) {
    CRenderVrn3Options in = vrn3_record();
    in.has_safety_mode = in.has_citation_quality = in.has_reasoning_type = c.present;
    in.safety_mode = in.citation_quality = in.reasoning_type = c.code;
    const auto v3 = convert_vrn3_options(in);
    CRenderVrn4Options in4 = vrn4_record();
    in4.has_grounding = in4.has_reasoning_type = c.present;
    in4.grounding = in4.reasoning_type = c.code;
    const auto v4 = convert_vrn4_options(in4);

    // Every code range here includes 0 and 1, so only those are checked as kept. For example, code
    // 7 gives 0 and code -1 gives 0, while code 1 stays 1.
    const std::int32_t value = (c.code >= 0 && c.code <= 1) ? c.code : 0;
    if (!c.present) {
      EXPECT_EQ(v3.safety_mode, std::nullopt) << c.name;
      EXPECT_EQ(v3.citation_quality, CitationQuality::On) << c.name;
      EXPECT_EQ(v3.reasoning_type, std::nullopt) << c.name;
      EXPECT_EQ(v4.grounding, Grounding::Enabled) << c.name;
      EXPECT_EQ(v4.reasoning_type, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(v3.safety_mode, static_cast<SafetyMode>(value)) << c.name;
      EXPECT_EQ(v3.citation_quality, static_cast<CitationQuality>(value)) << c.name;
      EXPECT_EQ(v3.reasoning_type, static_cast<ReasoningType>(value)) << c.name;
      EXPECT_EQ(v4.grounding, static_cast<Grounding>(value)) << c.name;
      EXPECT_EQ(v4.reasoning_type, static_cast<ReasoningType>(value)) << c.name;
    }
  }
  // The last code of each range is still in range.
  CRenderVrn3Options in = vrn3_record();
  in.has_safety_mode = true;
  // Code 3 becomes SafetyMode::Contextual, where the loop's code 7 became 0.
  in.safety_mode = 3;
  EXPECT_EQ(convert_vrn3_options(in).safety_mode, SafetyMode::Contextual);
}

TEST(ConvertOptions, EveryDocumentIsAnObject) {
  // Only the first text is an object; NULL, an array, unparsable text and JSON null each become an
  // empty object. The object's dump keeps "b" before "a", so keys are not sorted.
  const char* documents[] = {R"({"b": 1, "a": 2})", nullptr, "[1]", "not JSON", "null"};
  CRenderVrn4Options in = vrn4_record();
  in.documents = documents;
  in.documents_count = 5;
  const auto out = convert_vrn4_options(in);
  ASSERT_EQ(out.documents.size(), 5u);
  EXPECT_EQ(out.documents[0].dump(), R"({"b":1,"a":2})");
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(out.documents[i], Json::object()) << i;

  in.documents = nullptr;  // the count is not read
  EXPECT_TRUE(convert_vrn4_options(in).documents.empty());
}

// SpecialTokenMap compares in key order, so "a" precedes "z" whatever order the text gives.
TEST(ConvertOptions, SpecialTokensKeepOnlyStringValuesInKeyOrder) {
  struct Case {
    const char* name;
    const char* text;
    SpecialTokenMap expected;
  };
  // Only string values are kept, so a number or null value is dropped. An unparsable text drops
  // every token rather than keeping those read before the error.
  const Case cases[] = {
      {"string and number", R"({"<b>": "[b]", "<n>": 3})", {{"<b>", "[b]"}}},
      {"sorted by key", R"({"z": "1", "a": "2", "m": null})", {{"a", "2"}, {"z", "1"}}},
      {"NULL", nullptr, {}},
      {"unparsable turns escaping off", R"({"<b>": "[b]",})", {}},
      {"not an object", R"(["<b>", "[b]"])", {}},
  };
  for (const auto& c : cases) {
    CRenderVrn3Options in = vrn3_record();
    in.escaped_special_tokens = c.text;
    EXPECT_EQ(convert_vrn3_options(in).escaped_special_tokens, c.expected) << c.name;
    CRenderVrn4Options in4 = vrn4_record();
    in4.escaped_special_tokens = c.text;
    EXPECT_EQ(convert_vrn4_options(in4).escaped_special_tokens, c.expected) << c.name;
  }
}

// NULL, unparsable text, an array and a string all give an empty object.
TEST(ConvertOptions, AdditionalFieldsAreAnObjectInTheirOrder) {
  for (const char* text : {static_cast<const char*>(nullptr), "not JSON", "[1]", "\"x\""}) {
    CRenderVrn3Options in = vrn3_record();
    in.additional_template_fields = text;
    EXPECT_EQ(convert_vrn3_options(in).additional_template_fields, Json::object()) << (text ? text : "NULL");
  }
  CRenderVrn4Options in = vrn4_record();
  // An object keeps its own key order at every level, "z" before "a" and "y" before "b".
  in.additional_template_fields = R"({"z": 1, "a": {"y": 2, "b": 3}})";
  EXPECT_EQ(convert_vrn4_options(in).additional_template_fields.dump(), R"({"z":1,"a":{"y":2,"b":3}})");
}

TEST(ConvertOptions, NestedRecordsAreConverted) {
  // Positional fields: type 1 with text "Hi", then every other pointer NULL and no parts.
  const CContent content[1] = {{1, "Hi", nullptr, nullptr, nullptr, nullptr, 0}};
  // Role code 2 becomes Role::User; the second message carries only a tool_call_id.
  const CMessage messages[2] = {{2, content, 1, nullptr, 0, nullptr, nullptr, 0},
                                {4, nullptr, 0, nullptr, 0, "call-1", nullptr, 0}};
  const CTool tools[1] = {{"search", "Finds.", R"({"type": "object"})"}};
  CRenderVrn3Options in = vrn3_record();
  in.messages = messages;
  in.messages_count = 2;
  in.available_tools = tools;
  in.available_tools_count = 1;
  const auto out = convert_vrn3_options(in);
  ASSERT_EQ(out.messages.size(), 2u);
  EXPECT_EQ(out.messages[0].role, templating::Role::User);
  EXPECT_EQ(out.messages[0].content.at(0).text, "Hi");
  EXPECT_EQ(out.messages[1].tool_call_id, "call-1");
  // The tool's parameters text is parsed into a Json value, not kept as text.
  EXPECT_EQ(out.available_tools,
            (std::vector<templating::Tool>{{"search", "Finds.", Json::parse(R"({"type": "object"})")}}));
}

// What each converter does with the two template texts: "builtin" stands for the default Liquid
// text, "" for the default (empty) Jinja text.
struct OverrideCase {
  const char* liquid;
  const char* jinja;
  bool use_jinja;
  const char* v3_liquid;
  const char* v3_jinja;
  const char* v4_liquid;
  const char* v4_jinja;
};

// With use_jinja true, the Liquid text is ignored and template_ falls back to the built-in text.
// Vorn 3 keeps the Jinja text only when use_jinja is true.
TEST(ConvertOptions, TemplateOverridesDifferBetweenVorn3AndVorn4) {
  const OverrideCase cases[] = {
      {"", "", false, "builtin", "", "builtin", ""},
      {"", "", true, "builtin", "", "builtin", ""},
      {"L", "", false, "L", "", "L", ""},
      {"L", "", true, "builtin", "", "builtin", ""},
      {"", "J", true, "builtin", "J", "builtin", "J"},
      // The one difference: Vorn 4 keeps a Jinja text without use_jinja, for Vorn 5.
      {"", "J", false, "builtin", "", "builtin", "J"},
      {"L", "J", false, "L", "", "L", "J"},
      {"L", "J", true, "builtin", "J", "builtin", "J"},
  };
  // Defaults stand for "builtin" in the expected columns.
  const templating::RenderVrn3Options d3;
  const templating::RenderVrn4Options d4;
  for (const auto& c : cases) {
    // The case name spells out all three inputs, so a failure shows which combination broke.
    const std::string name = std::string("template \"") + c.liquid + "\", template_jinja \"" + c.jinja +
                             "\", use_jinja " + (c.use_jinja ? "true" : "false");
    CRenderVrn3Options in3 = vrn3_record();
    in3.template_ = c.liquid;
    in3.template_jinja = c.jinja;
    in3.use_jinja = c.use_jinja;
    const auto v3 = convert_vrn3_options(in3);
    EXPECT_EQ(v3.template_, std::string_view(c.v3_liquid) == "builtin" ? d3.template_ : c.v3_liquid) << name;
    EXPECT_EQ(v3.template_jinja, c.v3_jinja) << name;

    CRenderVrn4Options in4 = vrn4_record();
    in4.template_ = c.liquid;
    in4.template_jinja = c.jinja;
    in4.use_jinja = c.use_jinja;
    const auto v4 = convert_vrn4_options(in4);
    EXPECT_EQ(v4.template_, std::string_view(c.v4_liquid) == "builtin" ? d4.template_ : c.v4_liquid) << name;
    EXPECT_EQ(v4.template_jinja, c.v4_jinja) << name;
  }
}

// The converter does not copy supplied templates: data() is the caller's own pointer. The caller's
// texts must therefore outlive every use of the returned options.
TEST(ConvertOptions, SuppliedTemplatesAreViewsOntoTheCallersText) {
  const char* liquid = "{{ messages }}";
  const char* jinja = "{{ messages }}!";
  CRenderVrn4Options in = vrn4_record();
  in.template_ = liquid;
  in.template_jinja = jinja;
  const auto out = convert_vrn4_options(in);
  EXPECT_EQ(out.template_.data(), liquid);
  EXPECT_EQ(out.template_jinja.data(), jinja);
}

TEST(ConvertOptions, TemplatesMustBeValidUtf8AndNotNull) {
  struct Case {
    const char* name;
    const char* liquid;
    const char* jinja;
    std::string fault;
  };
  // Offsets count from the text's start. "ab\xFF" fails at byte 2. In "\xC3(", 0xC3 starts a
  // two-byte character that "(" cannot finish, so byte 0. A truncated character is reported where
  // it begins, byte 2. When both texts are bad, template is named first.
  const Case cases[] = {
      {"bad Liquid text", "ab\xFF", "", "template is not valid UTF-8 (byte 2)"},
      {"bad Jinja text", "", "\xC3(", "template_jinja is not valid UTF-8 (byte 0)"},
      {"both bad: template first", "\xFF", "\xFF", "template is not valid UTF-8 (byte 0)"},
      {"truncated character", "ok\xE2\x82", "", "template is not valid UTF-8 (byte 2)"},
      {"NULL Liquid text", nullptr, "", "template is NULL, but the text is required"},
      {"NULL Jinja text", "", nullptr, "template_jinja is NULL, but the text is required"},
  };
  // Each case runs with both use_jinja values and through both converters, four conversions per
  // case.
  for (const bool use_jinja : {false, true}) {
    for (const auto& c : cases) {
      CRenderVrn3Options in3 = vrn3_record();
      in3.template_ = c.liquid;
      in3.template_jinja = c.jinja;
      in3.use_jinja = use_jinja;
      CRenderVrn4Options in4 = vrn4_record();
      in4.template_ = c.liquid;
      in4.template_jinja = c.jinja;
      in4.use_jinja = use_jinja;
      // Checked whichever text the render would use.
      for (const auto& convert : {std::function<void()>([&] { convert_vrn3_options(in3); }),
                                  std::function<void()>([&] { convert_vrn4_options(in4); })}) {
        // A fault of any other type escapes the catch below and fails the test.
        try {
          convert();
          ADD_FAILURE() << "no fault: " << c.name;
        } catch (const InternalFault& fault) {
          EXPECT_EQ(fault.message(), c.fault) << c.name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::ffi
