// The six closed sets of values a render configuration carries. Codes are the positions in
// declaration order, from 0; `unknown` (code 0) is an ordinary accepted value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/same_bytes.h"

namespace orvane_tavrin::templating {

enum class Role : std::uint8_t { Unknown, System, User, Chatbot, Tool };
enum class ContentType : std::uint8_t { Unknown, Text, Thinking, Image, Document, Multipart };
enum class CitationQuality : std::uint8_t { Unknown, Off, On };
enum class Grounding : std::uint8_t { Unknown, Enabled, Disabled };
enum class SafetyMode : std::uint8_t { Unknown, None, Strict, Contextual };
enum class ReasoningType : std::uint8_t { Unknown, Enabled, Disabled };

// Per enumeration: its name in error messages, the accepted texts by code, and the upper-case names
// written into template contexts (empty where the enumeration has none).
template <class E>
struct EnumTable;

#define TAVRIN_ENUM_TABLE(Type, N, ...)                                  \
  template <>                                                            \
  struct EnumTable<Type> {                                               \
    static constexpr std::string_view name = #Type;                      \
    static constexpr std::array<std::string_view, N> texts = __VA_ARGS__; \
  };
TAVRIN_ENUM_TABLE(Role, 5, {"unknown", "system", "user", "chatbot", "tool"})
TAVRIN_ENUM_TABLE(ContentType, 6, {"unknown", "text", "thinking", "image", "document", "multipart"})
TAVRIN_ENUM_TABLE(CitationQuality, 3, {"unknown", "off", "on"})
TAVRIN_ENUM_TABLE(Grounding, 3, {"unknown", "enabled", "disabled"})
TAVRIN_ENUM_TABLE(SafetyMode, 4, {"unknown", "none", "strict", "contextual"})
TAVRIN_ENUM_TABLE(ReasoningType, 3, {"unknown", "enabled", "disabled"})
#undef TAVRIN_ENUM_TABLE

template <class E>
constexpr std::size_t enum_size() {
  return EnumTable<E>::texts.size();
}

// Whether `code` names a value of E (the C face receives raw codes).
template <class E>
constexpr bool enum_code_valid(long long code) {
  return code >= 0 && code < static_cast<long long>(enum_size<E>());
}

// Lower-cases ASCII capitals only; every other byte, UTF-8 sequences included, stays as it is.
std::string ascii_lowercase(std::string_view text);
// Whether ascii_lowercase(text) == lowered, without making the lower-cased copy.
bool equals_ascii_lowercased(std::string_view text, std::string_view lowered);

// Reads a value from its text: ASCII letters lower-cased, then compared byte for byte with the
// accepted texts. On no match, `error` gets "invalid {Name} '{lowered}', expected one of: ...".
template <class E>
std::optional<E> enum_from_text(std::string_view text, std::string& error) {
  const auto& texts = EnumTable<E>::texts;
  // Texts come lower-case as a rule: an exact match first, then the case-folding one. The accepted
  // texts are lower-case and distinct, so both find the same code.
  for (std::size_t code = 0; code < texts.size(); ++code) {
    if (text.size() == texts[code].size() && encoding::same_bytes(text, texts[code])) return static_cast<E>(code);
  }
  for (std::size_t code = 0; code < texts.size(); ++code) {
    if (text.size() == texts[code].size() && equals_ascii_lowercased(text, texts[code])) return static_cast<E>(code);
  }
  const std::string lowered = ascii_lowercase(text);
  error = "invalid ";
  error += EnumTable<E>::name;
  error += " '";
  error += lowered;
  error += "', expected one of: ";
  for (std::size_t code = 0; code < texts.size(); ++code) {
    if (code > 0) error += ", ";
    error += texts[code];
  }
  return std::nullopt;
}

template <class E>
constexpr std::string_view enum_text(E value) {
  return EnumTable<E>::texts[static_cast<std::size_t>(value)];
}

// Upper-case names that the renderer writes into template contexts.
std::string_view context_name(Role value);
std::string_view context_name(CitationQuality value);
std::string_view context_name(SafetyMode value);
std::string_view context_name(Grounding value);

}  // namespace orvane_tavrin::templating
