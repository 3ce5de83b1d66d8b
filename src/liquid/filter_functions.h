// The implementations behind the filter table, grouped by the file that holds them.
#pragma once

#include "liquid/filters.h"

namespace orvane_tavrin::liquid::filters {

// filters_string.cpp
Value append(const FilterArgs& a);
// Declarations only. The table in the filter table file pairs each of these with its name and its
// argument bounds.
Value prepend(const FilterArgs& a);
Value capitalize(const FilterArgs& a);
Value downcase(const FilterArgs& a);
Value upcase(const FilterArgs& a);
Value lstrip(const FilterArgs& a);
Value rstrip(const FilterArgs& a);
Value strip(const FilterArgs& a);
Value strip_newlines(const FilterArgs& a);
Value newline_to_br(const FilterArgs& a);
Value strip_html(const FilterArgs& a);
Value replace(const FilterArgs& a);
Value replace_first(const FilterArgs& a);
Value replace_last(const FilterArgs& a);
Value remove(const FilterArgs& a);
Value remove_first(const FilterArgs& a);
Value remove_last(const FilterArgs& a);
Value truncate(const FilterArgs& a);
Value truncatewords(const FilterArgs& a);
Value slice(const FilterArgs& a);
Value split(const FilterArgs& a);
Value size(const FilterArgs& a);

// filters_encoding.cpp
Value escape(const FilterArgs& a);
// Escapes HTML but leaves an ampersand that already starts `&name;` or `&#digits;` as it is.
Value escape_once(const FilterArgs& a);
Value url_encode(const FilterArgs& a);
// Turns `+` into a space and valid `%XX` into a byte. Invalid UTF-8 in the result is replaced
// rather than rejected.
Value url_decode(const FilterArgs& a);
Value base64_encode(const FilterArgs& a);
// Strict: length a multiple of four, padding only at the end, no stray low bits.
Value base64_decode(const FilterArgs& a);
Value base64_url_safe_encode(const FilterArgs& a);
Value base64_url_safe_decode(const FilterArgs& a);

// filters_array.cpp
Value join(const FilterArgs& a);
// Also takes an object's first entry and a range's start. `last` handles arrays and ranges only.
Value first(const FilterArgs& a);
Value last(const FilterArgs& a);
Value concat(const FilterArgs& a);
Value map(const FilterArgs& a);
Value reverse(const FilterArgs& a);
Value sort(const FilterArgs& a);
Value sort_natural(const FilterArgs& a);
Value uniq(const FilterArgs& a);
Value compact(const FilterArgs& a);
// Keeps items whose property equals the second argument, or is truthy when that argument is nil.
// `reject` keeps the rest.
Value where(const FilterArgs& a);
Value reject(const FilterArgs& a);
Value has(const FilterArgs& a);
Value find(const FilterArgs& a);
Value find_index(const FilterArgs& a);
// Adds items, or their property when one is named, flattening array values first.
Value sum(const FilterArgs& a);

// filters_math.cpp
Value plus(const FilterArgs& a);
Value minus(const FilterArgs& a);
Value times(const FilterArgs& a);
Value divided_by(const FilterArgs& a);
Value modulo(const FilterArgs& a);
Value abs(const FilterArgs& a);
Value ceil(const FilterArgs& a);
Value floor(const FilterArgs& a);
Value round(const FilterArgs& a);
Value at_least(const FilterArgs& a);
Value at_most(const FilterArgs& a);
// Registered as `default`. It is the only entry whose table row accepts the `allow_false` keyword.
Value default_value(const FilterArgs& a);

// filters_date.cpp
Value date(const FilterArgs& a);

}  // namespace orvane_tavrin::liquid::filters
