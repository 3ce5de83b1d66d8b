// The fixed names of the context's shapes (value_builders.h), numbered while compiling.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace orvane_tavrin::templating {

// The fixed names the shapes use as keys and values. A builder may keep each once per render by its
// place here, which spares looking a name up for every key of every message.
inline constexpr std::string_view kShapeNames[] = {
    "role", "tool_calls", "content", "tool_results", "type", "data", "id", "function", "name", "arguments",
    "document", "tool_call_id", "documents", "tool", "text", "thinking", "image"};

// One of kShapeNames with its place, written "role"_name; a name outside the list does not compile.
struct ShapeName {
  std::string_view text;
  std::size_t place;
};

// A string literal as a template argument, so that its place is found while compiling.
template <std::size_t N>
struct NameLiteral {
  char text[N];
  constexpr NameLiteral(const char (&literal)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = literal[i];
  }
};

constexpr std::size_t place_of_shape_name(std::string_view name) {
  std::size_t place = 0;
  while (place < std::size(kShapeNames) && kShapeNames[place] != name) ++place;
  return place;
}

template <NameLiteral literal>
constexpr ShapeName operator""_name() {
  constexpr std::size_t place = place_of_shape_name(std::string_view(literal.text, sizeof literal.text - 1));
  static_assert(place < std::size(kShapeNames), "not one of kShapeNames");
  return {kShapeNames[place], place};
}

}  // namespace orvane_tavrin::templating
