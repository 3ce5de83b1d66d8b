/*
 * Converts enumeration values into the upper-case names written into template contexts, and folds
 * ASCII case. upper_name builds one static array per enumeration type from its table texts, and
 * context_name hands out views into that array, so those views stay valid for the whole process.
 */
#include "templating/enums.h"

namespace orvane_tavrin::templating {
namespace {

template <class E>
std::string_view upper_name(E value) {
  // The array is built once per E, on first use; for example, "chatbot" becomes "CHATBOT".
  static const auto names = [] {
    std::array<std::string, enum_size<E>()> upper;
    for (std::size_t code = 0; code < upper.size(); ++code) {
      for (char c : EnumTable<E>::texts[code]) upper[code] += static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    }
    return upper;
  }();
  // The value's code is the index, so it must lie below enum_size<E>().
  return names[static_cast<std::size_t>(value)];
}

}  // namespace

std::string ascii_lowercase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return lowered;
}

bool equals_ascii_lowercased(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c) != lowered[i]) return false;
  }
  return true;
}

std::string_view context_name(Role value) { return upper_name(value); }
std::string_view context_name(CitationQuality value) { return upper_name(value); }
std::string_view context_name(SafetyMode value) { return upper_name(value); }
std::string_view context_name(Grounding value) { return upper_name(value); }

}  // namespace orvane_tavrin::templating
