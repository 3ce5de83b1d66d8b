/*
 * Tests the per-record converters: parse_json_value, parse_json_object, convert_ccontent,
 * convert_cmessage, convert_ctool and convert_ctool_call. They turn C records of pointers and
 * counts into templating records and replace invalid UTF-8 with U+FFFD. NULL arrays give empty
 * lists and out-of-range codes count as 0. JSON that is missing, unparsable or of the wrong kind
 * becomes null or an empty object. A required text that is NULL raises an InternalFault naming the
 * C field, and multipart content is followed one level only.
 */
#include "ffi/render_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ffi/fault_guard.h"
#include "layout_asserts.h"

namespace orvane_tavrin::ffi {
namespace {

using json::Json;
using templating::Content;
using templating::ContentType;
using templating::Role;

// U+FFFD encoded in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// One input text with the result expected from each of the two parsers.
struct JsonCase {
  const char* name;
  const char* text;  // NULL stands for a NULL pointer
  Json value;        // parse_json_value
  Json object;       // parse_json_object
};

TEST(ParseJson, NullInvalidAndWrongKindsGiveNullOrAnEmptyObject) {
  // Deeper than the parser's nesting bound, so both parsers refuse it.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // The whole text must be one JSON document with only blanks around it, so trailing text, two
  // documents and empty text all fail. Invalid UTF-8 inside a string is replaced, not rejected.
  const JsonCase cases[] = {
      {"NULL", nullptr, nullptr, Json::object()},
      {"empty object", "{}", Json::object(), Json::object()},
      {"array", "[1,2]", Json::parse("[1,2]"), Json::object()},
      {"JSON null", "null", nullptr, Json::object()},
      {"string", "\"x\"", "x", Json::object()},
      {"not JSON", "{nope", nullptr, Json::object()},
      {"empty text", "", nullptr, Json::object()},
      {"trailing text", "{} x", nullptr, Json::object()},
      {"two documents", "{}{}", nullptr, Json::object()},
      {"surrounding blanks", " \n{\"a\": 1}\t", Json::parse(R"({"a":1})"), Json::parse(R"({"a":1})")},
      {"invalid UTF-8 in a string", "{\"k\": \"\xFF\x41\"}", Json{{"k", kReplacement + "A"}},
       Json{{"k", kReplacement + "A"}}},
      {"nesting past the bound", deep.c_str(), nullptr, Json::object()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_json_value(c.text), c.value) << c.name;
    EXPECT_EQ(parse_json_object(c.text), c.object) << c.name;
  }
}

TEST(ParseJson, KeepsKeyOrderAndTheLastValueOfARepeatedKey) {
  // "z" appears twice: its last value wins, but it keeps the position of its first appearance,
  // before "a".
  const Json object = parse_json_object(R"({"z": {"y": 1, "b": 2}, "a": 1, "z": {"q": 0, "c": 3}})");
  EXPECT_EQ(object.dump(), R"({"z":{"q":0,"c":3},"a":1})");
}

// A content record with every pointer NULL and the given type.
CContent content_of(std::int32_t type) { return CContent{type, nullptr, nullptr, nullptr, nullptr, nullptr, 0}; }

struct ContentCase {
  const char* name;
  CContent in;
  Content expected;
};

// The add helper starts each expected record from a default Content and applies a setter, so each
// case states only the fields that differ.
TEST(ConvertContent, EachFieldByItsOwnRule) {
  const CImage image{"<img>"};
  const CContent part = content_of(1);
  std::vector<ContentCase> cases;
  auto add = [&](const char* name, CContent in, auto&& set_expected) {
    Content expected;
    set_expected(expected);
    cases.push_back({name, in, expected});
  };
  add("all absent", content_of(1), [](Content& c) { c.type = ContentType::Text; });
  // Codes outside the enum's range count as 0, the default Content's type, so the expectation is
  // left as constructed.
  add("type 9 counts as 0", content_of(9), [](Content&) {});
  add("negative type counts as 0", content_of(-1), [](Content&) {});
  // Type 5 with NULL parts leaves multipart absent rather than present and empty.
  add("multipart type without parts", content_of(5), [](Content& c) { c.type = ContentType::Multipart; });
  {
    CContent in = content_of(1);
    in.text = "\xFF\x41";
    // An empty thinking text is present as "", unlike a NULL one, which stays absent.
    in.thinking = "";
    add("texts decoded with replacement, empty is present", in, [](Content& c) {
      c.type = ContentType::Text;
      c.text = kReplacement + "A";
      c.thinking = "";
    });
  }
  {
    CContent in = content_of(3);
    in.image = &image;
    add("image", in, [](Content& c) {
      c.type = ContentType::Image;
      c.image = templating::Image{"<img>"};
    });
  }
  // Only "{}" is an object, so it is the only document kept; the other four leave document absent.
  for (const char* document : {"{}", "[1,2]", "null", "not JSON", "\"text\""}) {
    CContent in = content_of(4);
    in.document = document;
    const bool is_object = std::string(document) == "{}";
    add(document, in, [&](Content& c) {
      c.type = ContentType::Document;
      if (is_object) c.document = Json::object();
    });
  }
  {
    CContent in = content_of(4);
    in.document = R"({"title": "b", "body": "a"})";
    add("document keeps its key order", in, [](Content& c) {
      c.type = ContentType::Document;
      c.document = Json::parse(R"({"title": "b", "body": "a"})");
    });
  }
  {
    // Presence follows the pointer: a non-NULL pointer with count 0 gives a present, empty list.
    CContent in = content_of(5);
    in.multipart = &part;
    in.multipart_count = 0;
    add("parts non-NULL with count 0 are present and empty", in, [](Content& c) {
      c.type = ContentType::Multipart;
      c.multipart.emplace();
    });
  }
  {
    CContent in = content_of(5);
    // A NULL pointer with count 3 gives an absent list; the count is not read.
    in.multipart_count = 3;
    add("parts NULL with a count are absent", in, [](Content& c) { c.type = ContentType::Multipart; });
  }
  for (const auto& c : cases) EXPECT_EQ(convert_ccontent(c.in), c.expected) << c.name;
}

// The third part's own parts are dropped, not converted, so the result is present but empty.
TEST(ConvertContent, PartsConvertedInOrderButTheirOwnPartsNotFollowed) {
  const CImage image{"<img>"};
  CContent inner[1] = {content_of(1)};
  inner[0].text = "deep";
  CContent parts[3] = {content_of(1), content_of(3), content_of(5)};
  parts[0].text = "first";
  parts[1].image = &image;
  parts[2].multipart = inner;
  parts[2].multipart_count = 1;
  CContent top = content_of(5);
  top.multipart = parts;
  top.multipart_count = 3;

  const Content out = convert_ccontent(top);
  ASSERT_TRUE(out.multipart.has_value());
  ASSERT_EQ(out.multipart->size(), 3u);
  EXPECT_EQ((*out.multipart)[0].text, "first");
  EXPECT_EQ((*out.multipart)[1].image, templating::Image{"<img>"});
  const Content& nested = (*out.multipart)[2];
  EXPECT_EQ(nested.type, ContentType::Multipart);
  ASSERT_TRUE(nested.multipart.has_value());
  EXPECT_TRUE(nested.multipart->empty());
}

TEST(ConvertContent, CyclicPartsEndAfterOneLevel) {
  // Each record lists both records as its parts: followed without a bound, this never ends.
  CContent cycle[2] = {content_of(5), content_of(5)};
  for (CContent& c : cycle) {
    c.multipart = cycle;
    c.multipart_count = 2;
  }
  // Conversion ends after one level, so the cycle yields two parts, each with an empty list of
  // parts.
  const Content out = convert_ccontent(cycle[0]);
  ASSERT_TRUE(out.multipart.has_value());
  ASSERT_EQ(out.multipart->size(), 2u);
  for (const Content& part : *out.multipart) {
    ASSERT_TRUE(part.multipart.has_value());
    EXPECT_TRUE(part.multipart->empty());
  }
}

TEST(ConvertMessage, ListsTextsAndCodes) {
  const CContent content[2] = {content_of(1), content_of(2)};
  const CToolCall calls[1] = {{"call-1", "search", "{not json"}};
  std::size_t indices[2] = {4, 1};
  // The second source has NULL indices with count 3 and the third a pointer with count 0; both
  // give no indices.
  CSource sources[3] = {{0, indices, 2}, {1, nullptr, 3}, {2, indices, 0}};
  // A NULL citation text becomes "" in the converted citation.
  const CFilterCitation citations[1] = {{3, 9, nullptr, sources, 3, true}};
  // Role code 3 becomes Chatbot; the tool_call_id "\xFF" becomes a single U+FFFD.
  const CMessage in{3, content, 2, calls, 1, "\xFF", citations, 1};

  const templating::Message out = convert_cmessage(in);
  EXPECT_EQ(out.role, Role::Chatbot);
  ASSERT_EQ(out.content.size(), 2u);
  // Content type code 2 becomes Thinking.
  EXPECT_EQ(out.content[1].type, ContentType::Thinking);
  // The arguments stay text, even when they are not JSON.
  EXPECT_EQ(out.tool_calls, (templating::RecordList<templating::ToolCall>{{"call-1", "search", "{not json"}}));
  EXPECT_EQ(out.tool_call_id, kReplacement);
  // Valid texts are the caller's own bytes, lent for the call; only a replaced text is a copy.
  EXPECT_EQ(out.tool_calls[0].parameters.view().data(), calls[0].parameters);
  const templating::Citation expected{3, 9, "", {{0, {4, 1}}, {1, {}}, {2, {}}}, true};
  EXPECT_EQ(out.citations, templating::RecordList<templating::Citation>{expected});
}

TEST(ConvertMessage, NullArraysAreEmptyWhateverTheirCountsAndCodesOutOfRangeAreZero) {
  // Role 5 is out of range and every array is NULL whatever its count, so the result equals a
  // default Message.
  const CMessage in{5, nullptr, 5, nullptr, 2, nullptr, nullptr, 7};
  const templating::Message out = convert_cmessage(in);
  EXPECT_EQ(out, templating::Message{});
  // A negative role code becomes Role::Unknown.
  EXPECT_EQ(convert_cmessage(CMessage{-3, nullptr, 0, nullptr, 0, "", nullptr, 0}).role, Role::Unknown);
  // A count of 0 gives an empty list, whatever the pointer.
  const CContent content[1] = {content_of(1)};
  EXPECT_TRUE(convert_cmessage(CMessage{2, content, 0, nullptr, 0, nullptr, nullptr, 0}).content.empty());
}

// Any parameters that are not a JSON object, NULL included, give an empty object.
TEST(ConvertTool, ParametersOtherThanAnObjectGiveAnEmptyObject) {
  for (const char* parameters : {static_cast<const char*>(nullptr), "[]", "not JSON", "null", "3"}) {
    const templating::Tool out = convert_ctool(CTool{"search", "Finds.", parameters});
    EXPECT_EQ(out, (templating::Tool{"search", "Finds.", Json::object()})) << (parameters ? parameters : "NULL");
  }
  const char* schema = R"({"type": "object", "properties": {"q": {"type": "string"}}, "required": ["q"]})";
  // A valid schema keeps its keys in their written order.
  EXPECT_EQ(convert_ctool(CTool{"search", "", schema}).parameters.dump(),
            R"({"type":"object","properties":{"q":{"type":"string"}},"required":["q"]})");
}

TEST(RequiredTexts, NullIsAFaultNamingTheField) {
  struct Case {
    const char* field;
    std::function<void()> convert;
  };
  // A NULL placeholder inside an image record is a fault.
  const CImage image{nullptr};
  CContent with_image = content_of(3);
  with_image.image = &image;
  // A fault met inside a part still names the CImage field, not the enclosing content.
  CContent with_bad_part = content_of(5);
  with_bad_part.multipart = &with_image;
  with_bad_part.multipart_count = 1;
  // Each call has exactly one of its three texts NULL.
  const CToolCall calls[3] = {{nullptr, "n", "{}"}, {"i", nullptr, "{}"}, {"i", "n", nullptr}};
  const Case cases[] = {
      {"CImage.template_placeholder", [&] { convert_ccontent(with_image); }},
      {"CImage.template_placeholder", [&] { convert_ccontent(with_bad_part); }},
      {"CTool.name", [] { convert_ctool(CTool{nullptr, "d", "{}"}); }},
      {"CTool.description", [] { convert_ctool(CTool{"n", nullptr, "{}"}); }},
      {"CToolCall.id", [&] { convert_ctool_call(calls[0]); }},
      {"CToolCall.name", [&] { convert_ctool_call(calls[1]); }},
      {"CToolCall.parameters", [&] { convert_ctool_call(calls[2]); }},
  };
  for (const auto& c : cases) {
    try {
      c.convert();
      ADD_FAILURE() << "no fault for " << c.field;
    } catch (const InternalFault& fault) {
      EXPECT_EQ(fault.message(), std::string(c.field) + " is NULL, but the text is required");
    }
  }
}

}  // namespace
}  // namespace orvane_tavrin::ffi
