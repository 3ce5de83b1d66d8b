#include "templating/escaping.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "errors/tavrin_error.h"
#include "templating/json_text.h"
#include "templating/render_cache.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {
namespace {

using json::Json;

struct EscapeCase {
  SpecialTokenMap tokens;
  const char* text;
  const char* expected;
};

std::vector<EscapeCase> escape_cases() {
  return {
      {{{"<|END_OF_TURN_TOKEN|>", "<END_OF_TURN>"}}, "a<|END_OF_TURN_TOKEN|>b<|END_OF_TURN_TOKEN|>", "a<END_OF_TURN>b<END_OF_TURN>"},
      {{{"b", "c"}, {"a", "b"}}, "ab", "cc"},        // a first, then b sees a's output
      {{{"a", "b"}, {"b", "a"}}, "ab", "aa"},        // a gives "bb", which b then turns back
      {{{"aa", "x"}}, "aaa", "xa"},
      {{{"", "-"}}, "ab", "-a-b-"},
      {{{"", "-"}}, "", "-"},
      {{{"", "-"}}, "é", "-é-"},                     // characters, not bytes
      {{{"a", "aa"}}, "aba", "aabaa"},               // a replacement is not searched again by its key
      {{{"ab", "1"}, {"abc", "2"}, {"bc", "3"}}, "abcd", "1cd"},
      {{{"abc", "2"}, {"bc", "3"}}, "abcd", "2d"},
      {{{"x", "y"}}, "no match", "no match"},
      {{{"a", "x"}, {"aa", "y"}, {"aaa", "z"}}, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},  // keys within keys
      {{{"<a>", "[a]"}, {"a>b", "c"}, {"b<", "d"}}, "<a>b<a>", "[a]b[a]"},  // the first key takes the overlaps
      {{{"<a>", "b"}, {"xby", "Z"}}, "x<a>y", "Z"},  // a replacement inside a later key's match
      {{}, "anything", "anything"},
  };
}

TEST(EscapeSpecialTokens, KeysApplyInByteOrderLeftToRightWithoutOverlap) {
  for (const auto& c : escape_cases()) EXPECT_EQ(escape_special_tokens(c.text, c.tokens), c.expected) << c.text;
}

// The kept escaper must follow the map it is given: each case's map differs from the one before, the
// second round repeats every map (more maps than the cache keeps), and a map changed in place or gone
// must not be read. An escaper handed out stays whole while others push it out or the cache is reset.
TEST(CachedEscaper, EscapesByTheMapOfEachCall) {
  RenderCache& cache = render_cache();
  const std::shared_ptr<const TokenEscaper> held = cache.escaper({{"<a>", "A"}});
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : escape_cases()) {
      EXPECT_EQ(cache.escaper(c.tokens)->escape(c.text), c.expected) << c.text;
      EXPECT_EQ(cache.escaper(SpecialTokenMap(c.tokens))->escape(c.text), c.expected) << c.text;
    }
  }
  SpecialTokenMap tokens{{"<a>", "A"}};
  EXPECT_EQ(cache.escaper(tokens)->escape("<a><b>"), "A<b>");
  tokens["<b>"] = "B";
  EXPECT_EQ(cache.escaper(tokens)->escape("<a><b>"), "AB");
  cache.reset();
  EXPECT_EQ(held->escape("<a><b>"), "A<b>");
  EXPECT_EQ(cache.escaper(tokens)->escape("<a><b>"), "AB");
}

// The indexed escaper must agree with applying every key in turn, whatever the keys and the text: with
// replacements that keys can match (a pass per key), and with replacements no key can touch (one pass
// over the text, or a pass per key where keys overlap one another too much).
TEST(EscapeSpecialTokens, AgreesWithOnePassPerKeyOnRandomInputs) {
  std::mt19937 rng(7);
  const auto random_text = [&](std::string_view alphabet, std::size_t min_len, std::size_t max_len) {
    std::string s(min_len + rng() % (max_len - min_len + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  struct Alphabets {
    std::string_view keys, values;
    std::size_t min_value_len;
  };
  const Alphabets alphabets[] = {{"abc<|>", "abc<|>", 0}, {"ab<|", "xyz", 1}, {"ab<|", "xy<|", 1}};
  for (int round = 0; round < 6000; ++round) {
    const Alphabets& alphabet = alphabets[round % 3];
    SpecialTokenMap tokens;
    const int n = static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) {
      tokens[random_text(alphabet.keys, 0, 3)] = random_text(alphabet.values, alphabet.min_value_len, 3);
    }
    const std::string text = random_text(alphabet.keys, 0, round % 7 == 0 ? 400 : 24);
    std::string expected = text;
    for (const auto& [key, value] : tokens) {
      std::string out;
      if (key.empty()) {
        for (char c : expected) out += value + c;
        out += value;
      } else {
        std::size_t from = 0, at;
        while ((at = expected.find(key, from)) != std::string::npos) {
          out += expected.substr(from, at - from) + value;
          from = at + key.size();
        }
        out += expected.substr(from);
      }
      expected = out;
    }
    ASSERT_EQ(escape_special_tokens(text, tokens), expected) << text;
  }
}

TEST(EscapeValueSpecialTokens, EscapesStringsAndKeysRecursivelyAndMergesKeysThatBecomeEqual) {
  const SpecialTokenMap tokens{{"<T>", "y"}};
  const Json doc = Json::parse(R"({"x<T>": 1, "xy": "v<T>", "n": [1, true, null, {"s": ["<T>"]}], "f": 2.5})");
  const Json escaped = escape_document_special_tokens(doc, tokens);
  EXPECT_EQ(escaped.dump(), R"({"xy":"vy","n":[1,true,null,{"s":["y"]}],"f":2.5})");
  EXPECT_EQ(escape_array_special_tokens(Json::parse(R"(["<T>", 3])"), tokens).dump(), R"(["y",3])");
  // A key a built value repeats merges too, though no key changes; nested objects merge alike.
  Json repeated = Json::object();
  auto& entries = repeated.get_ref<Json::object_t&>();
  entries.emplace_back("a", 1);
  entries.emplace_back("b", Json::parse(R"({"<T>1": 1, "k": 2, "y1": 3})"));
  entries.emplace_back("a", "<T>");
  EXPECT_EQ(escape_document_special_tokens(repeated, tokens).dump(), R"({"a":"y","b":{"y1":3,"k":2}})");
}

// A document escaping leaves alone is borrowed rather than copied: that must hold exactly when
// escaping gives it back as it was.
TEST(TokenEscaper, LeavesUnchangedOnlyWhatEscapingGivesBackAsItWas) {
  Json repeated = Json::object();
  repeated.get_ref<Json::object_t&>().emplace_back("a", 1);
  repeated.get_ref<Json::object_t&>().emplace_back("a", 2);
  Json nested_repeat = Json::array({1, Json::object()});
  nested_repeat[1] = repeated;
  const struct {
    SpecialTokenMap tokens;
    Json value;
    bool unchanged;
  } cases[] = {
      {{}, Json::parse(R"({"x<T>": "<T>"})"), true},
      {{}, repeated, true},  // without a map nothing is merged
      {{{"<T>", "y"}}, Json::parse(R"({"k": ["v", 1, null, {"s": 2.5}]})"), true},
      {{{"<T>", "y"}}, Json::parse(R"({"k": ["v", {"s": "a<T>"}]})"), false},
      {{{"<T>", "y"}}, Json::parse(R"({"k": {"s<T>": 1}})"), false},
      {{{"<T>", "y"}}, Json("<T>"), false},
      {{{"<T>", "y"}}, repeated, false},
      {{{"<T>", "y"}}, nested_repeat, false},
      {{{"", "-"}}, Json::parse(R"({"k": 1})"), false},
      {{{"", "-"}}, Json(3), true},
  };
  for (const auto& c : cases) {
    const TokenEscaper escaper(c.tokens);
    EXPECT_EQ(escaper.leaves_unchanged(c.value), c.unchanged) << c.value.dump();
    EXPECT_EQ(escaper.escape_value(c.value) == c.value, c.unchanged) << c.value.dump();
  }
}

TEST(JsonEscapeString, EscapesOnlyQuoteBackslashAndControls) {
  EXPECT_EQ(json_escape_string("\"\\\n\x01\x7f" "é/\t"), "\\\"\\\\\\n\\u0001\x7f" "é/\\t");
}

TEST(RawJsonString, WritesTheValueItsTextDenotesCompactly) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({ "x" : [ 1 , 2 ] })", R"({"x":[1,2]})"},
      {"7", "7"},
      {"[1]", "[1]"},
      {"1e2", "100.0"},
      {"1.50", "1.5"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
      {" \"s\" ", "\"s\""},
  };
  for (const auto& [text, written] : cases) {
    std::string out;
    append_raw_json(out, RawJsonString{text});
    EXPECT_EQ(out, written) << text;
  }
  for (const char* bad : {"", "{", "1 2", "oops", "[1,]"}) {
    std::string out;
    try {
      append_raw_json(out, RawJsonString{bad});
      ADD_FAILURE() << bad;
    } catch (const errors::TavrinError& e) {
      EXPECT_EQ(e.kind(), errors::TavrinError::Kind::Json);
      EXPECT_NE(e.detail().find("line 1"), std::string::npos) << e.detail();
    }
  }
}

TEST(RawJsonString, RefusesNestingBeyondTheBound) {
  std::string deep(100000, '[');
  std::string out;
  EXPECT_THROW(append_raw_json(out, RawJsonString{deep}), errors::TavrinError);
}

TEST(DocumentsToTemplate, EscapedDocumentsAsSpacedTextsForLiquidAndObjectsForJinja) {
  const SpecialTokenMap tokens{{"<T>", "[t]"}};
  const std::vector<Json> docs{Json::parse(R"({"title":"T<T>","n":3})"), Json::parse(R"({"u":"a,b"})")};
  EXPECT_EQ(docs_to_template(docs, tokens).dump(), R"(["{\"title\": \"T[t]\", \"n\": 3}","{\"u\": \"a,b\"}"])");
  EXPECT_EQ(docs_to_template_jinja(docs, tokens).dump(), R"([{"title":"T[t]","n":3},{"u":"a,b"}])");
  EXPECT_TRUE(docs_to_template({}, tokens).empty());
  EXPECT_TRUE(docs_to_template_jinja({}, tokens).empty());
}

}  // namespace
}  // namespace orvane_tavrin::templating
