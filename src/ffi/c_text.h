// Text crossing the C face: decoding what callers pass in, copying out what they receive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_tavrin::ffi {

// Reads a NUL-terminated caller text as UTF-8, one U+FFFD per maximal ill-formed subpart.
std::string decode_text(const char* text);

// Decodes each of the `count` texts of `texts`, in order. A NULL element would crash a plain read;
// it is skipped instead.
std::vector<std::string> decode_texts(const char* const* texts, std::size_t count);

// A NUL-terminated heap copy for the caller, released with release_text. A text holding a NUL
// byte cannot cross the face: that is an internal fault naming `what`.
char* copy_text(std::string_view text, std::string_view what);
void release_text(char* text) noexcept;

}  // namespace orvane_tavrin::ffi
