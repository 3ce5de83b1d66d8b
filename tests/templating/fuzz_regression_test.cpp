// Inputs that the configuration and template fuzz targets found mishandled, kept as plain tests: each
// must fail with the library's own error (or render), never with another exception or a crash.
#include <gtest/gtest.h>

#include <string>

#include "errors/tavrin_error.h"
#include "json/json_text.h"
#include "templating/options.h"
#include "templating/render.h"

namespace orvane_tavrin::templating {
namespace {

using errors::TavrinError;

// A number beyond the range of a double used to escape the reader as the JSON library's own
// out-of-range exception, which the faces do not catch.
TEST(FuzzRegression, NumberBeyondDoubleIsAParseError) {
  for (const char* text : {"1e400", "-7e1508206330", "[1, 99E99999]", R"({"messages": [], "json_mode": 999999e666})"}) {
    try {
      json::parse(text);
      ADD_FAILURE() << text << " was read";
    } catch (const json::ParseError& error) {
      EXPECT_NE(std::string(error.what()).find("number overflow"), std::string::npos) << error.what();
    }
  }
}

TEST(FuzzRegression, ToolCallParametersBeyondDoubleAreAJsonError) {
  RenderVrn4Options options;
  Message call;
  call.role = Role::Chatbot;
  call.tool_calls.push_back({"c1", "get_weather", R"({"days": 1e400})"});
  options.messages.push_back(call);
  for (const bool use_jinja : {false, true}) {
    options.use_jinja = use_jinja;
    options.template_jinja = "{{ messages | tojson }}";
    try {
      render_vrn4(options);
      ADD_FAILURE() << "rendered; use_jinja " << use_jinja;
    } catch (const TavrinError& error) {
      EXPECT_EQ(error.kind(), TavrinError::Kind::Json) << error.what();
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
