// Builds the render records of ffi/tavrin.h from fuzz input, within the header's caller rules, and
// renders them through the C face as Vorn 3, 4 and 5. The records carry invalid UTF-8, enumeration
// codes out of range, NULL arrays with any count, present-but-empty part lists, parts whose own
// part lists are never to be followed, and NULL texts wherever the header allows them (required
// ones included, rarely: those must fail with an internal error). Every result must hold exactly
// one text, in UTF-8, and an internal error is a finding unless a required text was NULL or a
// template text was not valid UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ffi/tavrin.h"

namespace {

// Texts that take a render further than random bytes would: JSON objects and arguments, template
// ids, special tokens, and text that is not UTF-8.
constexpr const char* kCannedTexts[] = {
    "",
    "{}",
    R"({"title": "Oslo", "text": "Snow & ice", "url": "https://example.org"})",
    R"({"city": "Oslo", "days": 2})",
    R"({"type": "object", "properties": {"q": {"type": "string"}}, "required": ["q"]})",
    R"({"<|END_OF_TURN_TOKEN|>": "<END_OF_TURN_TOKEN>", "x": 1})",
    R"({"bos_token": "<BOS_TOKEN>", "date": "2024-05-01"})",
    R"({"a": "\u0000"})",
    "[1, 2]",
    "null",
    "{\"unclosed\": ",
    "vrn3-v1", "vrn3-v2", "vrn3-v3", "vrn4-v1", "vrn4-v2", "vrn4_hf", "vrn5", "vrn5-no-escape", "vrn5-nested-xml",
    "<|END_OF_TURN_TOKEN|>",
    "S\xc3\xa3o Paulo <image>",
    "bad \xff\xfe \xc3 \xed\xa0\x80 \xf4\x90\x80\x80",
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2, code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3, code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4, code = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// The one record a part's own `multipart` points at: the header says it is never followed, so
// any count goes with it.
const CContent kNeverFollowed{};

// Owns every text and record of one input; deques keep addresses stable as they grow.
class RecordBuilder {
 public:
  explicit RecordBuilder(FuzzedDataProvider& input) : input_(input) {}

  // True when the records hold a NULL required text or a template text that is not UTF-8.
  bool internal_error_allowed() const { return internal_error_allowed_; }

  CRenderVrn4Options vrn4_options() {
    CRenderVrn4Options options{};
    std::tie(options.messages, options.messages_count) = array(4, [this] { return message(); }, messages_);
    options.template_id = optional_id();
    options.template_ = template_text();
    options.template_jinja = template_text();
    options.use_jinja = input_.ConsumeBool();
    options.dev_instruction = optional_text();
    options.platform_instruction = optional_text();
    std::tie(options.documents, options.documents_count) = array(3, [this] { return optional_text(); }, documents_);
    std::tie(options.available_tools, options.available_tools_count) = array(3, [this] { return tool(); }, tools_);
    options.grounding = code(2);
    options.has_grounding = input_.ConsumeBool();
    options.reasoning_type = code(2);
    options.has_reasoning_type = input_.ConsumeBool();
    options.response_prefix = optional_text();
    options.json_schema = optional_text();
    options.json_mode = input_.ConsumeBool();
    options.additional_template_fields = optional_text();
    options.escaped_special_tokens = optional_text();
    return options;
  }

  // A Vorn 3 configuration sharing the conversation, documents and tools of `vrn4`.
  CRenderVrn3Options vrn3_options(const CRenderVrn4Options& vrn4) {
    CRenderVrn3Options options{};
    options.messages = vrn4.messages;
    options.messages_count = vrn4.messages_count;
    options.template_id = optional_id();
    options.template_ = template_text();
    options.template_jinja = template_text();
    options.use_jinja = input_.ConsumeBool();
    options.dev_instruction = vrn4.dev_instruction;
    options.documents = vrn4.documents;
    options.documents_count = vrn4.documents_count;
    options.available_tools = vrn4.available_tools;
    options.available_tools_count = vrn4.available_tools_count;
    options.safety_mode = code(3);
    options.has_safety_mode = input_.ConsumeBool();
    options.citation_quality = code(2);
    options.has_citation_quality = input_.ConsumeBool();
    options.reasoning_type = code(2);
    options.has_reasoning_type = input_.ConsumeBool();
    options.skip_preamble = input_.ConsumeBool();
    options.response_prefix = vrn4.response_prefix;
    options.json_schema = vrn4.json_schema;
    options.json_mode = vrn4.json_mode;
    options.additional_template_fields = vrn4.additional_template_fields;
    options.escaped_special_tokens = vrn4.escaped_special_tokens;
    return options;
  }

 private:
  const char* text() {
    if (input_.ConsumeBool()) return input_.PickValueInArray(kCannedTexts);
    return texts_.emplace_back(input_.ConsumeRandomLengthString(96)).c_str();
  }

  const char* optional_text() { return input_.ConsumeBool() ? nullptr : text(); }

  const char* required_text() {
    if (input_.ConsumeIntegralInRange(0, 31) != 0) return text();
    internal_error_allowed_ = true;
    return nullptr;
  }

  // Mostly empty (the built-in template), else a short caller template.
  const char* template_text() {
    if (input_.ConsumeIntegralInRange(0, 3) != 0) return "";
    const char* text = required_text();
    if (text != nullptr && !valid_utf8(text)) internal_error_allowed_ = true;
    return text;
  }

  const char* optional_id() { return input_.ConsumeIntegralInRange(0, 2) == 0 ? text() : nullptr; }

  // Mostly a listed code, sometimes any int32_t (which counts as 0).
  std::int32_t code(std::int32_t last) {
    return input_.ConsumeBool() ? input_.ConsumeIntegralInRange<std::int32_t>(0, last) : input_.ConsumeIntegral<std::int32_t>();
  }

  // A pointer and count: NULL with any count, or up to `most` records made by `make`.
  template <class T, class Make>
  std::pair<const T*, std::size_t> array(std::size_t most, Make make, std::deque<std::vector<T>>& store) {
    if (input_.ConsumeIntegralInRange(0, 5) == 0) return {nullptr, input_.ConsumeIntegral<std::size_t>()};
    std::vector<T> items(input_.ConsumeIntegralInRange<std::size_t>(0, most));
    for (T& item : items) item = make();
    const std::vector<T>& kept = store.emplace_back(std::move(items));
    return {kept.data(), kept.size()};
  }

  CContent content(bool part) {
    CContent item{};
    item.type = code(5);
    item.text = optional_text();
    item.thinking = optional_text();
    if (input_.ConsumeBool()) item.image = &images_.emplace_back(CImage{required_text()});
    item.document = optional_text();
    if (part) {
      if (input_.ConsumeBool()) {
        item.multipart = &kNeverFollowed;
        item.multipart_count = input_.ConsumeIntegral<std::size_t>();
      }
    } else if (input_.ConsumeIntegralInRange(0, 3) == 0) {
      // Present even when empty, so never a NULL pointer here.
      std::vector<CContent>& parts = contents_.emplace_back(input_.ConsumeIntegralInRange<std::size_t>(0, 3));
      for (CContent& each : parts) each = content(true);
      item.multipart = parts.empty() ? &kNeverFollowed : parts.data();
      item.multipart_count = parts.size();
    }
    return item;
  }

  CTool tool() { return CTool{required_text(), required_text(), optional_text()}; }

  CToolCall tool_call() { return CToolCall{required_text(), required_text(), required_text()}; }

  CSource source() {
    CSource item{};
    item.tool_call_index = input_.ConsumeIntegralInRange<std::size_t>(0, 4);
    auto [indices, count] = array(3, [this] { return input_.ConsumeIntegralInRange<std::size_t>(0, 4); }, indices_);
    item.tool_result_indices = const_cast<std::size_t*>(indices);  // only read by the library
    item.tool_result_indices_count = count;
    return item;
  }

  CFilterCitation citation() {
    CFilterCitation item{};
    item.start_index = input_.ConsumeIntegral<std::size_t>() % 64;
    item.end_index = input_.ConsumeBool() ? input_.ConsumeIntegral<std::size_t>() : item.start_index + 4;
    item.text = const_cast<char*>(optional_text());
    auto [sources, count] = array(2, [this] { return source(); }, sources_);
    item.sources = const_cast<CSource*>(sources);
    item.sources_count = count;
    item.is_thinking = input_.ConsumeBool();
    return item;
  }

  CMessage message() {
    CMessage item{};
    item.role = code(4);
    std::tie(item.content, item.content_count) = array(3, [this] { return content(false); }, contents_);
    std::tie(item.tool_calls, item.tool_calls_count) = array(2, [this] { return tool_call(); }, tool_calls_);
    item.tool_call_id = optional_text();
    std::tie(item.citations, item.citations_count) = array(2, [this] { return citation(); }, citations_);
    return item;
  }

  FuzzedDataProvider& input_;
  bool internal_error_allowed_ = false;
  std::deque<std::string> texts_;
  std::deque<CImage> images_;
  std::deque<std::vector<CContent>> contents_;
  std::deque<std::vector<CMessage>> messages_;
  std::deque<std::vector<const char*>> documents_;
  std::deque<std::vector<CTool>> tools_;
  std::deque<std::vector<CToolCall>> tool_calls_;
  std::deque<std::vector<CFilterCitation>> citations_;
  std::deque<std::vector<CSource>> sources_;
  std::deque<std::vector<std::size_t>> indices_;
};

void check_and_free(CRenderResult* result, bool internal_error_allowed, const char* render) {
  if (result == nullptr || (result->result == nullptr) == (result->error == nullptr)) {
    std::fprintf(stderr, "%s: a result must hold exactly one text\n", render);
    std::abort();
  }
  // Text handed out is UTF-8, whatever bytes came in.
  const char* text = result->result != nullptr ? result->result : result->error;
  if (!valid_utf8(text)) {
    std::fprintf(stderr, "%s: a result text is not UTF-8\n", render);
    std::abort();
  }
  if (result->error != nullptr && !internal_error_allowed && std::strncmp(result->error, "internal error", 14) == 0) {
    std::fprintf(stderr, "%s: unexpected %s\n", render, result->error);
    std::abort();
  }
  tavrin_render_result_free(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  RecordBuilder records(input);
  const CRenderVrn4Options vrn4 = records.vrn4_options();
  const CRenderVrn3Options vrn3 = records.vrn3_options(vrn4);
  const bool allowed = records.internal_error_allowed();
  check_and_free(tavrin_render_vrn3(&vrn3), allowed, "tavrin_render_vrn3");
  check_and_free(tavrin_render_vrn4(&vrn4), allowed, "tavrin_render_vrn4");
  check_and_free(tavrin_render_vrn5(&vrn4), allowed, "tavrin_render_vrn5");
  return 0;
}
