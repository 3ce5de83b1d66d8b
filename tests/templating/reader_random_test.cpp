// Random valid configurations, written as JSON text in freely mixed object and array forms, read back
// field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "templating/options.h"
#include "templating/read_error.h"

namespace orvane_tavrin::templating {
namespace {

using json::Json;

// Deterministic random source for whole configurations. Every draw, including the ones the
// `Writer` makes while choosing forms, goes through the single `rng_`. So one seed repeats the
// same documents only as long as the order of calls stays the same.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  bool coin() { return below(2) == 0; }
  // Uniform over `[0, n - 1]`; `n` must be at least 1.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // 0 to 5 pieces, so the empty string is a possible result. The pieces cover a quote, a
  // backslash, a newline, a NUL byte, 2-, 3- and 4-byte UTF-8, and JSON punctuation, to test
  // escaping through `dump` and `parse`.
  std::string text() {
    static const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "\n", std::string(1, '\0'),
                                                    "\xC3\xA9", "\xE2\x80\xA8", "{", ":", "<|END|>", "\xF0\x9F\x99\x82"};
    std::string out;
    for (std::size_t n = below(6); n > 0; --n) out += pieces[below(pieces.size())];
    return out;
  }

  // Each branch is chosen with even odds, so roughly half of optional texts are absent.
  std::optional<std::string> maybe_text() { return coin() ? std::optional(text()) : std::nullopt; }

  // The accepted text with its ASCII letters in random case.
  template <class E>
  std::string spelled(E value) {
    // Each character gets its own coin flip. Subtracting `0x20` turns a lowercase ASCII letter
    // into its capital, e.g. `u` (0x75) becomes `U` (0x55). The reader must therefore accept enum
    // texts in any case.
    std::string out(enum_text(value));
    for (char& c : out) {
      if (coin()) c = static_cast<char>(c - 0x20);
    }
    return out;
  }

  template <class E>
  E pick() {
    // Casts an index in `[0, enum_size<E>())` to `E`, so any of the counted values can come up.
    return static_cast<E>(below(enum_size<E>()));
  }

  Json scalar() {
    // Draw values 4 and 5 both give text, so strings are twice as likely as each other kind.
    // Integers fall in `[-1000, 999]`. Floating-point values are multiples of 1/8 in `[0,
    // 124.875]`, which a `double` holds exactly.
    switch (below(6)) {
      case 0: return nullptr;
      case 1: return coin();
      case 2: return static_cast<std::int64_t>(below(2000)) - 1000;
      case 3: return static_cast<double>(below(1000)) / 8.0;
      default: return text();
    }
  }

  // An object with keys in no particular order, nested a little.
  Json object(int depth = 2) {
    Json out = Json::object();
    // Up to 3 keys, so an object may be empty. A repeated key overwrites the earlier entry.
    // `depth` bounds nesting: at 0 only scalars are added.
    for (std::size_t n = below(4); n > 0; --n) {
      const std::string key = text() + std::to_string(below(100));
      if (depth > 0 && coin()) {
        // A nested value is either an object or a two-element array of a scalar and an object.
        out[key] = coin() ? object(depth - 1) : Json::array({scalar(), object(depth - 1)});
      } else {
        out[key] = scalar();
      }
    }
    return out;
  }

  Content content(int depth) {
    Content c;
    // The type is drawn apart from which fields are filled, so the reader must accept a content
    // whose fields do not match its type.
    c.type = pick<ContentType>();
    if (coin()) c.text = text();
    if (coin()) c.thinking = text();
    if (coin()) c.image = Image{text()};
    if (coin()) c.document = object();
    // `depth` caps how deep `multipart` can nest; at 0 no multipart list is made.
    if (depth > 0 && coin()) {
      c.multipart.emplace();
      for (std::size_t n = below(3); n > 0; --n) c.multipart->push_back(content(depth - 1));
    }
    return c;
  }

  Citation citation() {
    // Aggregate order is start index, end index, text, sources, is_thinking. This matches the
    // array form `write(Citation)` produces. Start and end are drawn independently, so start may
    // exceed end.
    Citation c{below(50), below(50), text(), {}, coin()};
    for (std::size_t n = below(3); n > 0; --n) {
      CitationSource source{below(4), {}};
      for (std::size_t k = below(3); k > 0; --k) source.tool_result_indices.push_back(below(10));
      c.sources.push_back(source);
    }
    return c;
  }

  Message message() {
    Message m;
    m.role = pick<Role>();
    for (std::size_t n = below(3); n > 0; --n) m.content.push_back(content(2));
    // The id, name and parameters of a tool call are all plain text, matching the reader's demand
    // that tool-call parameters be a string.
    for (std::size_t n = below(3); n > 0; --n) m.tool_calls.push_back({text(), text(), text()});
    m.tool_call_id = maybe_text();
    for (std::size_t n = below(3); n > 0; --n) m.citations.push_back(citation());
    return m;
  }

  // Unlike a tool call, a tool's parameters are a JSON object.
  Tool tool() { return {text(), text(), object()}; }

 private:
  std::mt19937_64 rng_;
};

// Writes records as JSON, choosing the object or array form afresh for every record.
class Writer {
 public:
  // Keeps a reference, so the `Generator` must outlive the `Writer`.
  explicit Writer(Generator& gen) : gen_(gen) {}

  // An object entry of an optional value: left out or null when absent.
  void put_optional(Json& object, const char* key, const std::optional<Json>& value) {
    if (value) {
      object[key] = *value;
    } else if (gen_.coin()) {
      object[key] = nullptr;
    }
  }

  template <class T, class Allocator>
  Json list(const std::vector<T, Allocator>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(write(item));
    return out;
  }

  template <class T>
  Json optional(const std::optional<T>& value) {
    return value ? write(*value) : Json(nullptr);
  }

  template <class T, class Allocator>
  Json write(const std::vector<T, Allocator>& items) {
    return list(items);
  }
  Json write(const std::string& text) { return text; }
  Json write(const Json& value) { return value; }
  Json write(std::size_t index) { return index; }

  // Either an object with the one key, or a one-element array.
  Json write(const Image& image) {
    return gen_.coin() ? Json{{"template_placeholder", image.template_placeholder}}
                       : Json::array({image.template_placeholder});
  }

  // The type is written in random letter case. The array form always has all 6 positions, with
  // null for each absent field. The object form is shuffled and may leave out absent fields.
  Json write(const Content& c) {
    const Json type = gen_.spelled(c.type);
    if (gen_.coin()) {
      return Json::array({type, optional(c.text), optional(c.thinking), optional(c.image), optional(c.document),
                          optional(c.multipart)});
    }
    Json out = {{"type", type}};
    put_optional(out, "text", c.text ? std::optional<Json>(*c.text) : std::nullopt);
    put_optional(out, "thinking", c.thinking ? std::optional<Json>(*c.thinking) : std::nullopt);
    put_optional(out, "image", c.image ? std::optional<Json>(write(*c.image)) : std::nullopt);
    put_optional(out, "document", c.document);
    put_optional(out, "multipart", c.multipart ? std::optional<Json>(list(*c.multipart)) : std::nullopt);
    return shuffled(out);
  }

  Json write(const ToolCall& call) {
    return gen_.coin() ? Json{{"id", call.id}, {"name", call.name}, {"parameters", call.parameters}}
                       : Json::array({call.id, call.name, call.parameters});
  }

  Json write(const Tool& tool) {
    return gen_.coin() ? shuffled({{"name", tool.name}, {"description", tool.description}, {"parameters", tool.parameters}})
                       : Json::array({tool.name, tool.description, tool.parameters});
  }

  // The object form writes the keys out of field order and adds an `ignored` key, so the reader
  // must skip unknown keys inside a source. The array form has two positions: call index, then
  // result indices.
  Json write(const CitationSource& source) {
    return gen_.coin() ? Json{{"tool_result_indices", list(source.tool_result_indices)},
                              {"tool_call_index", source.tool_call_index},
                              {"ignored", gen_.text()}}
                       : Json::array({source.tool_call_index, list(source.tool_result_indices)});
  }

  // The object form carries an `extra` key with a random scalar, which the citation reader must
  // also skip.
  Json write(const Citation& c) {
    if (gen_.coin()) {
      return Json::array({c.start_index, c.end_index, c.text, list(c.sources), c.is_thinking});
    }
    return shuffled({{"start_index", c.start_index},
                     {"end_index", c.end_index},
                     {"text", c.text},
                     {"sources", list(c.sources)},
                     {"is_thinking", c.is_thinking},
                     {"extra", gen_.scalar()}});
  }

  // The array form has 4 positions, plus a fifth for citations, which is left off only when there
  // are none. The object form may leave out each empty list and the absent `tool_call_id`.
  Json write(const Message& m) {
    const Json role = gen_.spelled(m.role);
    if (gen_.coin()) {
      Json out = Json::array({role, list(m.content), list(m.tool_calls), optional(m.tool_call_id)});
      if (!m.citations.empty() || gen_.coin()) out.push_back(list(m.citations));
      return out;
    }
    Json out = {{"role", role}};
    if (!m.content.empty() || gen_.coin()) out["content"] = list(m.content);
    if (!m.tool_calls.empty() || gen_.coin()) out["tool_calls"] = list(m.tool_calls);
    put_optional(out, "tool_call_id", m.tool_call_id ? std::optional<Json>(*m.tool_call_id) : std::nullopt);
    if (!m.citations.empty() || gen_.coin()) out["citations"] = list(m.citations);
    return shuffled(out);
  }

  template <class E>
  Json spelled(const std::optional<E>& value) {
    return value ? Json(gen_.spelled(*value)) : Json(nullptr);
  }

  // Fisher–Yates shuffle of the entries, then rebuilds the object in that order. With 3 entries,
  // `i = 3` swaps `items[2]` with `items[below(3)]`, then `i = 2` swaps `items[1]` with
  // `items[below(2)]`.
  Json shuffled(const Json& object) {
    std::vector<std::pair<std::string, Json>> items;
    for (const auto& [key, value] : object.items()) items.emplace_back(key, value);
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[gen_.below(i)]);
    Json out = Json::object();
    for (auto& [key, value] : items) out[key] = std::move(value);
    return out;
  }

 private:
  Generator& gen_;
};

// The configuration fields shared by both versions, drawn at random.
struct Common {
  std::vector<Message> messages;
  std::optional<std::string> template_id;
  std::string template_text;
  std::string template_jinja;
  bool use_jinja = false;
  std::optional<std::string> dev_instruction;
  std::vector<Json> documents;
  std::vector<Tool> available_tools;
  std::optional<ReasoningType> reasoning_type;
  std::optional<std::string> response_prefix;
  std::optional<std::string> json_schema;
  bool json_mode = false;
  Json additional_template_fields;
  SpecialTokenMap escaped_special_tokens;
  // Built beside `escaped_special_tokens` from the same draws, so each key and replacement appears
  // in both. A repeated key overwrites in both.
  Json escaped_special_tokens_json;  // in random key order

  // Draws happen in the listed order. Reordering them changes every document produced from a seed.
  explicit Common(Generator& gen) {
    for (std::size_t n = gen.below(4); n > 0; --n) messages.push_back(gen.message());
    template_id = gen.maybe_text();
    template_text = gen.text();
    template_jinja = gen.text();
    use_jinja = gen.coin();
    dev_instruction = gen.maybe_text();
    for (std::size_t n = gen.below(3); n > 0; --n) documents.push_back(gen.object());
    for (std::size_t n = gen.below(3); n > 0; --n) available_tools.push_back(gen.tool());
    if (gen.coin()) reasoning_type = gen.pick<ReasoningType>();
    response_prefix = gen.maybe_text();
    json_schema = gen.maybe_text();
    json_mode = gen.coin();
    // Always an object, possibly empty. `configuration` never leaves it out, because only null and
    // empty arrays count as empty there.
    additional_template_fields = gen.object();
    escaped_special_tokens_json = Json::object();
    for (std::size_t n = gen.below(4); n > 0; --n) {
      const std::string key = gen.text() + "<" + std::to_string(gen.below(10)) + ">";
      const std::string replacement = gen.text();
      escaped_special_tokens_json[key] = replacement;
      escaped_special_tokens[key] = replacement;
    }
  }

  template <class Options>
  void expect_read_back(const Options& read) const {
    EXPECT_EQ(read.messages, messages);
    EXPECT_EQ(read.template_id, template_id);
    EXPECT_EQ(read.template_, template_text);
    EXPECT_EQ(read.template_jinja, template_jinja);
    EXPECT_EQ(read.use_jinja, use_jinja);
    EXPECT_EQ(read.dev_instruction, dev_instruction);
    EXPECT_EQ(read.documents, documents);
    EXPECT_EQ(read.available_tools, available_tools);
    EXPECT_EQ(read.reasoning_type, reasoning_type);
    EXPECT_EQ(read.response_prefix, response_prefix);
    EXPECT_EQ(read.json_schema, json_schema);
    EXPECT_EQ(read.json_mode, json_mode);
    EXPECT_EQ(read.additional_template_fields, additional_template_fields);
    EXPECT_EQ(read.escaped_special_tokens, escaped_special_tokens);
  }
};

// Either form of a configuration: the array has every position; the object comes in random key order
// and may leave out a null or an empty list, which read as the defaults (except the two settings whose
// default is a value).
Json configuration(Generator& gen, std::vector<std::pair<std::string, Json>> entries) {
  if (gen.coin()) {
    Json out = Json::array();
    for (auto& entry : entries) out.push_back(std::move(entry.second));
    return out;
  }
  Json out = Json::object();
  // Same backward Fisher–Yates shuffle as `Writer::shuffled`, applied to the entries before the
  // object is built.
  for (std::size_t i = entries.size(); i > 1; --i) std::swap(entries[i - 1], entries[gen.below(i)]);
  for (auto& [key, value] : entries) {
    // These two settings are always written, even when null or empty. Per the comment above, their
    // default is a value, so leaving one out would not read back as the null drawn.
    const bool default_is_absent = key != "citation_quality" && key != "grounding";
    const bool empty = value.is_null() || (value.is_array() && value.empty());
    if (default_is_absent && empty && gen.coin()) continue;
    out[key] = std::move(value);
  }
  return out;
}

// Seed 3, 300 rounds. The entries follow the 17 Vorn 3 positions, in the same order as the
// unknown-key list.
TEST(ReadRandom, Vrn3ConfigurationsReadBackFieldByField) {
  Generator gen(3);
  Writer writer(gen);
  for (int round = 0; round < 300; ++round) {
    const Common common(gen);
    std::optional<SafetyMode> safety_mode;
    if (gen.coin()) safety_mode = gen.pick<SafetyMode>();
    std::optional<CitationQuality> citation_quality;
    if (gen.coin()) citation_quality = gen.pick<CitationQuality>();
    const bool skip_preamble = gen.coin();
    const Json value = configuration(gen, {
        {"messages", writer.list(common.messages)},
        {"template_id", writer.optional(common.template_id)},
        {"template", common.template_text},
        {"template_jinja", common.template_jinja},
        {"use_jinja", common.use_jinja},
        {"dev_instruction", writer.optional(common.dev_instruction)},
        {"documents", common.documents},
        {"available_tools", writer.list(common.available_tools)},
        {"safety_mode", writer.spelled(safety_mode)},
        {"citation_quality", writer.spelled(citation_quality)},
        {"reasoning_type", writer.spelled(common.reasoning_type)},
        {"skip_preamble", skip_preamble},
        {"response_prefix", writer.optional(common.response_prefix)},
        {"json_schema", writer.optional(common.json_schema)},
        {"json_mode", common.json_mode},
        {"additional_template_fields", common.additional_template_fields},
        {"escaped_special_tokens", writer.shuffled(common.escaped_special_tokens_json)},
    });
    // Round-trips through text, so the reader sees parsed escapes and numbers rather than the
    // values built in memory.
    const Json reread = json::parse(value.dump());
    // Shows the written document with any failing check in this round.
    SCOPED_TRACE(value.dump());
    const auto read = RenderVrn3Options::deserialize(reread);
    common.expect_read_back(read);
    EXPECT_EQ(read.safety_mode, safety_mode);
    EXPECT_EQ(read.citation_quality, citation_quality);
    EXPECT_EQ(read.skip_preamble, skip_preamble);
    // Stops after the first round with a failure, so one fault is reported with its own document.
    if (HasFailure()) break;
  }
}

// Seed 4, 300 rounds, with the 16 Vorn 4 positions in order.
TEST(ReadRandom, Vrn4ConfigurationsReadBackFieldByField) {
  Generator gen(4);
  Writer writer(gen);
  for (int round = 0; round < 300; ++round) {
    const Common common(gen);
    const auto platform_instruction = gen.maybe_text();
    std::optional<Grounding> grounding;
    if (gen.coin()) grounding = gen.pick<Grounding>();
    const Json value = configuration(gen, {
        {"messages", writer.list(common.messages)},
        {"template_id", writer.optional(common.template_id)},
        {"template", common.template_text},
        {"template_jinja", common.template_jinja},
        {"use_jinja", common.use_jinja},
        {"dev_instruction", writer.optional(common.dev_instruction)},
        {"platform_instruction", writer.optional(platform_instruction)},
        {"documents", common.documents},
        {"available_tools", writer.list(common.available_tools)},
        {"grounding", writer.spelled(grounding)},
        {"reasoning_type", writer.spelled(common.reasoning_type)},
        {"response_prefix", writer.optional(common.response_prefix)},
        {"json_schema", writer.optional(common.json_schema)},
        {"json_mode", common.json_mode},
        {"additional_template_fields", common.additional_template_fields},
        {"escaped_special_tokens", writer.shuffled(common.escaped_special_tokens_json)},
    });
    const Json reread = json::parse(value.dump());
    SCOPED_TRACE(value.dump());
    const auto read = RenderVrn4Options::deserialize(reread);
    common.expect_read_back(read);
    EXPECT_EQ(read.platform_instruction, platform_instruction);
    EXPECT_EQ(read.grounding, grounding);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace orvane_tavrin::templating
