// String filters. Inputs and arguments are taken by their text form; nil is "".
#include <algorithm>
#include <cstdint>
#include <string>

#include "liquid/error.h"
#include "liquid/filter_functions.h"
#include "liquid/numbers.h"
#include "liquid/render_limits.h"
#include "liquid/text.h"
#include "liquid/value_ops.h"

namespace orvane_tavrin::liquid::filters {
namespace {

Value str(std::string s) { return Value::string(std::move(s)); }

// The result `text` of a filter that leaves most strings as they are: the input itself when it is
// that same string, so that it is not copied again.
template <class Text>
Value str_or_input(const FilterArgs& a, Text&& text) {
  // A non-string input is always rebuilt as a new string, even when its text form equals `text`.
  if (a.input.kind() == Value::Kind::String && a.input.as_string() == text) return a.input;
  return str(std::string(std::forward<Text>(text)));
}

std::size_t count_occurrences(std::string_view s, std::string_view needle) {
  // An empty needle counts one match per character boundary, so a three-character string gives 4.
  if (needle.empty()) return text::char_count(s) + 1;
  std::size_t n = 0;
  // Each search restarts after the previous match, so overlapping matches are not counted: "aaa"
  // with "aa" gives 1.
  for (std::size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + needle.size()))
    ++n;
  return n;
}

Value replace_every(const FilterArgs& a, std::string_view needle, std::string_view replacement) {
  const TextOf input(a.input);
  // Chained replacements mostly find nothing: a string is then its own result, not copied.
  if (!needle.empty() && input.view().find(needle) == std::string_view::npos)
    return str_or_input(a, input.view());
  // The size check runs before anything is built, and only when the replacement is longer, because
  // only then can the result grow. Growth is n times the size difference: 10 bytes with 3 matches
  // of "a" replaced by "bcd" is checked as 10 + 3 * 2 = 16.
  const std::size_t n = count_occurrences(input, needle);
  if (replacement.size() > needle.size())
    check_result_size(input.view().size() + n * (replacement.size() - needle.size()));
  return str(text::replace_all(input, needle, replacement));
}

// Replaces each `\r\n` or `\n` with `with`.
std::string replace_newlines(std::string_view s, std::string_view with) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A CR-LF pair counts as one newline and both bytes are consumed. A lone '\r' is copied
    // unchanged.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += with;
      ++i;
    } else if (s[i] == '\n') {
      out += with;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Finds `open`..`close` blocks; once a closing text is missing it stays missing, which keeps
// the scan linear.
struct BlockPattern {
  std::string_view open;
  std::string_view close;
  // Set once the search for `close` fails. Any later opening lies further right, so its close
  // cannot be found either, and skipping it avoids rescanning the rest of the string for every
  // later opening.
  bool exhausted = false;
};

std::string remove_html_blocks(std::string_view s) {
  BlockPattern patterns[] = {{"<script", "</script>"}, {"<!--", "-->"}, {"<style", "</style>"}};
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    bool removed = false;
    if (s[i] == '<') {
      for (auto& p : patterns) {
        // substr stops at the end of `s`, so a remainder shorter than `open` simply fails to
        // match.
        if (p.exhausted || s.substr(i, p.open.size()) != p.open) continue;
        const std::size_t close = s.find(p.close, i + p.open.size());
        // An unclosed block is not removed. Its bytes are copied and left for remove_tags.
        if (close == std::string_view::npos) {
          p.exhausted = true;
          continue;
        }
        i = close + p.close.size();
        removed = true;
        break;
      }
    }
    // Bytes outside blocks are copied one at a time. After a removal, `i` already points past the
    // closing text.
    if (!removed) out.push_back(s[i++]);
  }
  return out;
}

std::string remove_tags(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<') {
      // Everything from '<' to the next '>' is dropped, so "a<b>c" gives "ac". A '<' with no later
      // '>' is kept, together with the rest of the string.
      const std::size_t close = s.find('>', i + 1);
      if (close == std::string_view::npos) {
        out.append(s.substr(i));
        break;
      }
      i = close + 1;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

std::string joined(std::string_view head, std::string_view tail) {
  // The size is checked before any allocation, so an oversized result is never built.
  check_result_size(head.size() + tail.size());
  std::string out;
  out.reserve(head.size() + tail.size());
  out.append(head);
  out.append(tail);
  return out;
}

}  // namespace

Value append(const FilterArgs& a) { return str(joined(TextOf(a.input), TextOf(a.arg(0)))); }
// This is append with the operands swapped: the argument text comes first.
Value prepend(const FilterArgs& a) { return str(joined(TextOf(a.arg(0)), TextOf(a.input))); }

Value capitalize(const FilterArgs& a) { return str_or_input(a, text::capitalize(TextOf(a.input))); }
Value downcase(const FilterArgs& a) { return str_or_input(a, text::to_lower(TextOf(a.input))); }
Value upcase(const FilterArgs& a) { return str_or_input(a, text::to_upper(TextOf(a.input))); }
Value lstrip(const FilterArgs& a) { return str_or_input(a, text::lstrip(TextOf(a.input))); }
Value rstrip(const FilterArgs& a) { return str_or_input(a, text::rstrip(TextOf(a.input))); }
Value strip(const FilterArgs& a) { return str_or_input(a, text::strip(TextOf(a.input))); }
// Removing newlines cannot make the text longer, so no size check is needed.
Value strip_newlines(const FilterArgs& a) { return str(replace_newlines(to_text(a.input), "")); }

Value newline_to_br(const FilterArgs& a) {
  const std::string s = to_text(a.input);
  // "<br />\n" is seven bytes replacing at least one, so each '\n' adds at most 6. For 10 bytes
  // with 3 newlines, 28 is checked. A CR-LF pair replaces two bytes, so this check can only
  // overestimate.
  check_result_size(s.size() + 6 * count_occurrences(s, "\n"));
  return str(replace_newlines(s, "<br />\n"));
}

// Script, style and comment blocks are removed first, so markup inside them (for example "<!-- <b>
// -->") goes with the block. The remaining tags are stripped afterwards.
Value strip_html(const FilterArgs& a) { return str(remove_tags(remove_html_blocks(to_text(a.input)))); }

Value replace(const FilterArgs& a) { return replace_every(a, TextOf(a.arg(0)), TextOf(a.arg(1))); }

Value replace_first(const FilterArgs& a) {
  const std::string s = to_text(a.input), replacement = to_text(a.arg(1));
  // replace_first inserts the replacement at most once, so the input size plus the replacement
  // size bounds the result. replace_last below uses the same bound.
  check_result_size(s.size() + replacement.size());
  return str(text::replace_first(s, to_text(a.arg(0)), replacement));
}

Value replace_last(const FilterArgs& a) {
  const std::string s = to_text(a.input), replacement = to_text(a.arg(1));
  check_result_size(s.size() + replacement.size());
  return str(text::replace_last(s, to_text(a.arg(0)), replacement));
}

Value remove(const FilterArgs& a) { return replace_every(a, TextOf(a.arg(0)), ""); }
Value remove_first(const FilterArgs& a) {
  // Removal cannot make the text longer, so there is no size check. The same holds for
  // remove_last.
  return str(text::replace_first(to_text(a.input), to_text(a.arg(0)), ""));
}
Value remove_last(const FilterArgs& a) {
  return str(text::replace_last(to_text(a.input), to_text(a.arg(0)), ""));
}

Value truncate(const FilterArgs& a) {
  // A nil input stays nil rather than becoming "". truncatewords behaves the same way.
  if (a.input.is_nil()) return Value();
  const std::string s = to_text(a.input);
  const std::int64_t length = a.has(0) ? to_integer(a.arg(0)) : 50;
  const std::string ellipsis = a.has(1) ? to_text(a.arg(1)) : "...";
  // Lengths are counted in characters. char_offset turns the kept character count back into a byte
  // position for substr.
  if (static_cast<std::int64_t>(text::char_count(s)) <= length) return str(s);
  const auto ellipsis_chars = static_cast<std::int64_t>(text::char_count(ellipsis));
  // The ellipsis counts toward `length`. The default of 50 with "..." keeps 47 characters. A
  // length no greater than the ellipsis keeps nothing, so length 2 returns just "...", which is
  // longer than 2.
  const std::int64_t keep = length <= ellipsis_chars ? 0 : length - ellipsis_chars;
  return str(s.substr(0, text::char_offset(s, static_cast<std::size_t>(keep))) + ellipsis);
}

Value truncatewords(const FilterArgs& a) {
  if (a.input.is_nil()) return Value();
  const std::string s = to_text(a.input);
  std::int64_t words = a.has(0) ? to_integer(a.arg(0)) : 15;
  // A zero or negative count is treated as 1.
  if (words <= 0) words = 1;
  const std::string ellipsis = a.has(1) ? to_text(a.arg(1)) : "...";
  // More words than the text could hold means nothing to cut.
  if (static_cast<std::uint64_t>(words) >= s.size()) return str(s);
  // A word takes at least two bytes, its own and a space, except the last.
  a.charge(std::min<std::uint64_t>(static_cast<std::uint64_t>(words) + 1, s.size() / 2 + 1) * kWordWork);
  // At most words + 1 pieces are requested. Getting no more than `words` pieces means the text has
  // at most that many words, so it is returned whole.
  const auto list = text::split_words(s, static_cast<std::size_t>(words) + 1);
  if (list.size() <= static_cast<std::size_t>(words)) return str(s);
  std::string out;
  // The kept words are rejoined with single spaces, so whatever split_words removed between them
  // becomes one space.
  for (std::size_t i = 0; i < static_cast<std::size_t>(words); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(list[i]);
  }
  return str(out + ellipsis);
}

Value slice(const FilterArgs& a) {
  const std::int64_t offset = to_integer(a.arg(0));
  // The length defaults to 1, including when the argument is given as nil.
  const std::int64_t length = a.has(1) && !a.arg(1).is_nil() ? to_integer(a.arg(1)) : 1;
  if (a.input.kind() == Value::Kind::Array) {
    const Array& items = a.input.as_array();
    const auto count = static_cast<std::int64_t>(items.size());
    // A negative offset counts from the end: -2 on 5 items starts at 3. A start equal to the count
    // yields an empty array. A start outside that range, or a negative length, also yields an
    // empty array.
    std::int64_t start = offset < 0 ? offset + count : offset;
    if (start < 0 || start > count || length < 0) return Value::array({});
    // The end is clamped to the count. Comparing `length` with count - start keeps start + length
    // from overflowing.
    const std::int64_t end = length > count - start ? count : start + length;
    return Value::array(Array(items.begin() + start, items.begin() + end));
  }
  const std::string s = to_text(a.input);
  // Strings are sliced by character through char_slice. When no part is returned, the result is an
  // empty string.
  const auto part = text::char_slice(s, offset, length);
  return str(part ? std::string(*part) : std::string());
}

Value split(const FilterArgs& a) {
  const std::string s = to_text(a.input);
  const std::string separator = to_text(a.arg(0));
  // Work is charged before splitting, using split_parts_at_most's bound on the number of pieces.
  a.charge(text::split_parts_at_most(s, separator) * kItemWork);
  Array out;
  for (std::string_view part : text::split(s, separator)) out.push_back(Value::string(std::string(part)));
  return Value::array(std::move(out));
}

// An input for which size_of gives no value counts as 0.
Value size(const FilterArgs& a) { return Value::integer(size_of(a.input).value_or(0)); }

}  // namespace orvane_tavrin::liquid::filters
