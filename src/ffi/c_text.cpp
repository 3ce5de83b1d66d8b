/*
 * Carries text across the C boundary. Caller strings become owned UTF-8 with bad bytes replaced.
 * Outgoing strings become new[] copies that only release_text may free.
 */
#include "ffi/c_text.h"

#include <cstring>

#include "ffi/fault_guard.h"
#include "encoding/utf8.h"

namespace orvane_tavrin::ffi {

std::string decode_text(const char* text) {
  const std::string_view bytes(text);
  // Model output is nearly always well-formed: copy it whole rather than character by character.
  if (utf8::is_valid(bytes)) return std::string(bytes);
  return utf8::decode_lossy(bytes);
}

// NULL elements are dropped, so the result can be shorter than count and its indices need not
// match the caller's.
std::vector<std::string> decode_texts(const char* const* texts, std::size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (texts[i] != nullptr) out.push_back(decode_text(texts[i]));
  }
  return out;
}

char* copy_text(std::string_view text, std::string_view what) {
  // An embedded NUL would silently truncate the text for a C reader.
  if (text.find('\0') != std::string_view::npos) {
    throw InternalFault(std::string(what) + " contains a NUL byte and cannot be handed out");
  }
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void release_text(char* text) noexcept { delete[] text; }

}  // namespace orvane_tavrin::ffi
