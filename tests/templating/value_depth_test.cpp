// One bound on how deeply values nest: a configuration the reader accepts renders through every
// built-in template, Liquid and Jinja alike, on a thread with the documented minimum stack; one level
// more is refused while reading. On smaller stacks a render ends in the prompt or a clear error.
#include <gtest/gtest.h>

#include <string>

#include "errors/tavrin_error.h"
#include "json/json_text.h"
#include "memory/on_small_stack.h"
#include "templating/deep_json.h"
#include "templating/options.h"
#include "templating/render.h"

namespace orvane_tavrin::templating {
namespace {

using json::kMaxNesting;
using testing::nested_json;
using testing::on_small_stack;

struct Template {
  const char* name;
  int version;              // 3, 4 or 5
  const char* selection;    // the configuration's template keys
};

const Template kTemplates[] = {
    {"vrn3 liquid", 3, ""},
    {"vrn3-v1", 3, R"("use_jinja": true, "template_id": "vrn3-v1", )"},
    {"vrn3-v2", 3, R"("use_jinja": true, "template_id": "vrn3-v2", )"},
    {"vrn3-v3", 3, R"("use_jinja": true, "template_id": "vrn3-v3", )"},
    {"vrn4 liquid", 4, ""},
    {"vrn4-v1", 4, R"("use_jinja": true, "template_id": "vrn4-v1", )"},
    {"vrn4-v2", 4, R"("use_jinja": true, "template_id": "vrn4-v2", )"},
    {"vrn4-hf", 4, R"("use_jinja": true, "template_id": "vrn4-hf", )"},
    {"vrn5", 5, R"("template_id": "vrn5", )"},
    {"vrn5-no-escape", 5, R"("template_id": "vrn5-no-escape", )"},
    {"vrn5-nested-xml", 5, R"("template_id": "vrn5-nested-xml", )"},
};

// A configuration whose documents, tool schema, tool-call parameters, tool result and caller field
// each nest `extra` levels more than the reader allows (0: exactly as deep as it allows). The
// parameters are a text of their own, read when the call is rendered.
std::string deep_config(const Template& t, int extra) {
  const int n = kMaxNesting + extra;
  std::string params;
  json::append_escaped(params, nested_json(n));
  return std::string("{") + t.selection + R"("messages": [)" +
         R"({"role": "user", "content": [{"type": "text", "text": "hi"}]},)" +
         R"({"role": "chatbot", "content": [], "tool_calls": [{"id": "c", "name": "f", "parameters": ")" + params +
         R"("}]},)" + R"({"role": "tool", "tool_call_id": "c", "content": [{"type": "document", "document": )" +
         nested_json(n - 5) + "}]}]," + R"("documents": [)" + nested_json(n - 2) + "]," +
         R"("available_tools": [{"name": "f", "description": "d", "parameters": )" + nested_json(n - 3) + "}]," +
         R"("additional_template_fields": {"deep": )" + nested_json(n - 2) + "}}";
}

// The prompt's first bytes, or the error's text.
std::string render_text(const Template& t, const std::string& config_text) {
  try {
    const json::Json config = json::parse(config_text);
    std::string prompt = t.version == 3   ? render_vrn3(RenderVrn3Options::deserialize(config))
                         : t.version == 4 ? render_vrn4(RenderVrn4Options::deserialize(config))
                                          : render_vrn5(RenderVrn4Options::deserialize(config));
    return "prompt " + prompt.substr(0, 11);
  } catch (const json::ParseError& e) {
    return std::string("read: ") + e.what();
  } catch (const errors::TavrinError& e) {
    return std::string("render: ") + e.what();
  }
}

TEST(ValueDepth, WhatTheReaderAcceptsEveryBuiltInTemplateRendersOnOneMebibyte) {
  for (const Template& t : kTemplates) {
    const std::string config = deep_config(t, 0);
    const auto outcome = on_small_stack(1u << 20, [&] { return render_text(t, config); });
    EXPECT_TRUE(outcome.finished) << t.name << ": " << outcome.result;
    if (testing::kLargeFrames && testing::says_too_deep(outcome.result)) continue;
    EXPECT_EQ(outcome.result, "prompt <BOS_TOKEN>") << t.name;
  }
}

TEST(ValueDepth, OneLevelMoreIsRefusedWhileReading) {
  const std::string refusal = "nesting deeper than " + std::to_string(kMaxNesting) + " levels";
  for (const Template& t : kTemplates) {
    const std::string result = render_text(t, deep_config(t, 1));
    EXPECT_EQ(result.rfind("read: ", 0), 0u) << t.name << ": " << result;
    EXPECT_NE(result.find(refusal), std::string::npos) << t.name << ": " << result;
  }
}

// Small stacks: the prompt, or an error that says the nesting was too deep. Never a crash.
TEST(ValueDepth, SmallStacksRenderOrFailCleanly) {
  // Copying a JSON value recurses once per level in the JSON library; with the sanitizer's frames,
  // several times larger, 400 levels outgrow these threads. The plain build runs them.
  if (testing::kLargeFrames) GTEST_SKIP() << "frames too large under the sanitizer for 128 and 256 KiB";
  for (const std::size_t kib : {128u, 256u}) {
    for (const Template& t : kTemplates) {
      const std::string config = deep_config(t, 0);
      const auto outcome = on_small_stack(kib << 10, [&] { return render_text(t, config); });
      EXPECT_TRUE(outcome.finished) << t.name << " on " << kib << " KiB: " << outcome.result;
      if (outcome.result.rfind("prompt ", 0) != 0) {
        EXPECT_TRUE(testing::says_too_deep(outcome.result)) << t.name << " on " << kib << " KiB: " << outcome.result;
      }
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
