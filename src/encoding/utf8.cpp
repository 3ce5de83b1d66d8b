/*
 * Implements the out-of-line UTF-8 routines. Validation, lossy decoding, offset mapping and
 * whitespace trimming all walk the text with sequence_at, which accepts one well-formed sequence
 * or reports the maximal ill-formed subpart at that position. decode_lossy and original_offset
 * step over the same subparts, so their offsets stay in step. valid_prefix_length hands ASCII runs
 * to ascii_prefix_length, which scans them a word at a time.
 */
#include "encoding/utf8.h"

#include <cstdint>
#include <cstring>

namespace orvane_tavrin::utf8 {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the maximal
// ill-formed subpart there (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // Starting at 1 means a bad lead byte still advances the caller by one byte.
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  // E0 and F0 raise the low bound to reject overlong forms; ED lowers the high bound to exclude
  // surrogates; F4 lowers it to stop above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes never start a sequence.
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char t = b(i + k);
    const bool ok = k == 1 ? (t >= lo && t <= hi) : (t >= 0x80 && t <= 0xBF);
    if (!ok) return 0;
    // bad counts the bytes accepted so far plus the lead. For E2 82 41 it ends at 2, so E2 82 gets
    // one replacement and 41 is read afresh.
    bad = k + 1;
  }
  return len;
}

// len must come from sequence_at; each mask drops a byte's marker bits before the bits are joined.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  switch (len) {
    case 1: return b(i);
    case 2: return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
    case 3: return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    default:
      return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
  }
}

}  // namespace

std::size_t ascii_prefix_length(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const char* data = text.data();
  std::size_t i = 0;
  // Most text is ASCII: 32 bytes at a time, then 8, then the bytes of the word that ends the run.
  for (std::uint64_t words[4]; i + sizeof words <= text.size(); i += sizeof words) {
    std::memcpy(words, data + i, sizeof words);
    if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
  }
  for (std::uint64_t word; i + sizeof word <= text.size(); i += sizeof word) {
    std::memcpy(&word, data + i, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

std::size_t valid_prefix_length(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      i += ascii_prefix_length(text.substr(i));
      continue;
    }
    std::size_t bad;
    const std::size_t len = sequence_at(text, i, bad);
    if (len == 0) return i;
    i += len;
  }
  return text.size();
}

std::size_t incomplete_suffix_length(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::size_t start = text.size() - back;
    // Walks back over continuation bytes to the nearest lead; only that first lead decides the
    // answer.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;
    std::size_t bad;
    // Ill-formed only for want of bytes: the maximal subpart reaches the end of the text.
    const auto lead = static_cast<unsigned char>(text[start]);
    // For text ending F0 9F 98, back is 3, and sequence_at fails at the end with bad 3, so 3 is
    // returned. A complete sequence, or one broken before the end, gives 0.
    return lead >= 0xC2 && lead <= 0xF4 && sequence_at(text, start, bad) == 0 && bad == back ? back : 0;
  }
  return 0;
}

std::string decode_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t bad;
    const std::size_t len = sequence_at(text, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // one per maximal ill-formed subpart
      i += bad;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::size_t original_offset(std::string_view original, std::size_t decoded_offset) {
  std::size_t i = 0, d = 0;
  while (i < original.size() && d < decoded_offset) {
    std::size_t bad;
    const std::size_t len = sequence_at(original, i, bad);
    if (len == 0) {
      i += bad;
      // Three is the UTF-8 size of U+FFFD, matching what decode_lossy writes per subpart.
      d += 3;
    } else {
      i += len;
      d += len;
    }
  }
  return i;
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t leading_whitespace_bytes(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t bad;
    const std::size_t len = sequence_at(text, i, bad);
    if (len == 0 || !is_whitespace(decode_at(text, i, len))) break;
    i += len;
  }
  return i;
}

std::size_t trailing_whitespace_bytes(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t bad;
    const std::size_t len = sequence_at(text, start, bad);
    // len must end exactly at end, so a stray continuation byte or a cut-short character stops the
    // trimming.
    if (len != end - start || !is_whitespace(decode_at(text, start, len))) break;
    end = start;
  }
  return text.size() - end;
}

std::size_t valid_char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte. This equals char_count only for valid text.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string debug_bytes(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
  }
  out += "]";
  return out;
}

}  // namespace orvane_tavrin::utf8
