// JSON text helpers of the prompt renderer.
#pragma once

#include <string>
#include <string_view>

#include "json/json_text.h"

namespace orvane_tavrin::templating {

// One space after every ',' and ':' outside string literals; everything else is copied unchanged.
std::string add_spaces_to_json_encoding(std::string_view json_text);

// The inside of a JSON string literal for `text`, without the quotation marks.
std::string json_escape_string(std::string_view text);

// Whether an object holds a key twice, as a value built outside the JSON reader may.
bool repeats_a_key(const json::Json::object_t& entries);

// JSON text held in a string, written as the value it denotes rather than as a quoted string.
struct RawJsonString {
  std::string text;
};

// Reads one JSON value; throws errors::TavrinError (Json) with the reader's message when `text` is not one
// (json::parse tells what `max_nesting` is for).
json::Json read_json(std::string_view text, int max_nesting = json::kMaxNesting);
// The same, telling whether the quick reader took the text: then its strings are ASCII, its numbers
// whole and its nesting shallow, so writing the value out and reading it back changes nothing.
json::Json read_json(std::string_view text, bool& common);

// Appends the value `raw` denotes as compact JSON (key order kept, a repeated key at its first position
// with its last value, numbers as the writer spells them). Throws errors::TavrinError (Json) with the
// reader's message when the text is not one JSON value.
void append_raw_json(std::string& out, const RawJsonString& raw);

}  // namespace orvane_tavrin::templating
