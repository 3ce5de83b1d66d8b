// Values as deep as the reader allows, handed in as C texts: every built-in template renders them on
// a thread with 1 MiB of stack, and on smaller stacks a render ends in the prompt or a clear error.
// Each case runs in a child process, so a crash fails only its own case.
#include <gtest/gtest.h>

#include <string>

#include "ffi/tavrin.h"
#include "json/json_text.h"
#include "memory/on_small_stack.h"
#include "templating/deep_json.h"

namespace orvane_tavrin::ffi {
namespace {

using json::kMaxNesting;
using testing::nested_json;
using testing::on_small_stack;

enum Role : std::int32_t { kUser = 2, kChatbot = 3, kTool = 4 };
enum ContentType : std::int32_t { kText = 1, kDocument = 4 };

struct Template {
  const char* name;
  int version;
  const char* template_id;  // NULL: the built-in Liquid template
};

const Template kTemplates[] = {
    {"vrn3 liquid", 3, nullptr},  {"vrn3-v1", 3, "vrn3-v1"}, {"vrn3-v3", 3, "vrn3-v3"},
    {"vrn4 liquid", 4, nullptr},  {"vrn4-v2", 4, "vrn4-v2"}, {"vrn4-hf", 4, "vrn4-hf"},
    {"vrn5", 5, "vrn5"},          {"vrn5-nested-xml", 5, "vrn5-nested-xml"},
};

// Every text nests `levels` deep from its own top: a document, a tool result, a tool schema and a
// call's parameters; the caller's field one less, inside its object.
struct DeepRecords {
  explicit DeepRecords(int levels)
      : deep(nested_json(levels)), fields("{\"deep\": " + nested_json(levels - 1) + "}") {
    documents[0] = deep.c_str();
    user_text = {kText, "hi", nullptr, nullptr, nullptr, nullptr, 0};
    result = {kDocument, nullptr, nullptr, nullptr, deep.c_str(), nullptr, 0};
    call = {"c", "f", deep.c_str()};
    tool = {"f", "d", deep.c_str()};
    messages[0] = {kUser, &user_text, 1, nullptr, 0, nullptr, nullptr, 0};
    messages[1] = {kChatbot, nullptr, 0, &call, 1, nullptr, nullptr, 0};
    messages[2] = {kTool, &result, 1, nullptr, 0, "c", nullptr, 0};
  }

  template <class Record>
  Record record(const Template& t) const {
    Record r{};
    r.messages = messages;
    r.messages_count = 3;
    r.template_id = t.template_id;
    r.template_ = "";
    r.template_jinja = "";
    r.use_jinja = t.template_id != nullptr;
    r.documents = documents;
    r.documents_count = 1;
    r.available_tools = &tool;
    r.available_tools_count = 1;
    r.additional_template_fields = fields.c_str();
    return r;
  }

  std::string deep, fields;
  const char* documents[1];
  CContent user_text, result;
  CToolCall call;
  CTool tool;
  CMessage messages[3];
};

// The prompt's first bytes, or the error text.
std::string render(const Template& t, int levels) {
  const DeepRecords records(levels);
  CRenderResult* out = nullptr;
  if (t.version == 3) {
    const auto r = records.record<CRenderVrn3Options>(t);
    out = tavrin_render_vrn3(&r);
  } else {
    const auto r = records.record<CRenderVrn4Options>(t);
    out = t.version == 4 ? tavrin_render_vrn4(&r) : tavrin_render_vrn5(&r);
  }
  std::string text = out->result != nullptr ? "prompt " + std::string(out->result).substr(0, 11) : out->error;
  tavrin_render_result_free(out);
  return text;
}

TEST(RenderDepth, EveryBuiltInTemplateRendersTheDeepestTextsOnOneMebibyte) {
  for (const Template& t : kTemplates) {
    const auto outcome = on_small_stack(1u << 20, [&] { return render(t, kMaxNesting); });
    EXPECT_TRUE(outcome.finished) << t.name << ": " << outcome.result;
    if (testing::kLargeFrames && testing::says_too_deep(outcome.result)) continue;
    EXPECT_EQ(outcome.result, "prompt <BOS_TOKEN>") << t.name;
  }
}

// Parameters one level deeper fail alike in both engines, where the call is read.
TEST(RenderDepth, ParametersOneLevelDeeperAreRefusedByEveryTemplate) {
  const std::string refusal = "nesting deeper than " + std::to_string(kMaxNesting) + " levels";
  for (const Template& t : kTemplates) {
    const std::string result = render(t, kMaxNesting + 1);
    EXPECT_EQ(result.rfind("JSON serialization error: ", 0), 0u) << t.name << ": " << result;
    EXPECT_NE(result.find(refusal), std::string::npos) << t.name << ": " << result;
  }
}

TEST(RenderDepth, SmallStacksRenderOrFailCleanly) {
  // Copying a JSON value recurses once per level in the JSON library; with the sanitizer's frames,
  // several times larger, 400 levels outgrow these threads. The plain build runs them.
  if (testing::kLargeFrames) GTEST_SKIP() << "frames too large under the sanitizer for 128 and 256 KiB";
  for (const std::size_t kib : {128u, 256u}) {
    for (const Template& t : kTemplates) {
      const auto outcome = on_small_stack(kib << 10, [&] { return render(t, kMaxNesting); });
      EXPECT_TRUE(outcome.finished) << t.name << " on " << kib << " KiB: " << outcome.result;
      if (outcome.result.rfind("prompt ", 0) != 0) {
        EXPECT_TRUE(testing::says_too_deep(outcome.result)) << t.name << " on " << kib << " KiB: " << outcome.result;
      }
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::ffi
