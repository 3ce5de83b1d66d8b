// Control characters written raw inside JSON strings. Strict JSON forbids them, but models write
// them (a newline in code): the readers read each as the character it is, and hand the text on
// with it escaped, so that a tool call's arguments parse as JSON.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvane_tavrin::parsing {

// Appends `text` with the control characters at `offsets` (ascending) escaped as in a JSON string:
// \b \t \n \f \r, else \u00xx.
void append_with_controls_escaped(std::string& out, std::string_view text, std::span<const std::size_t> offsets);

// Follows JSON text fed piece by piece just closely enough to tell what lies inside strings, for
// text that is only passed on, not read as a value.
class JsonStringControls {
 public:
  // Escapes the control characters of `piece` that lie inside strings; the next piece continues it.
  void escape(std::string& piece);

 private:
  bool in_string_ = false;
  bool after_backslash_ = false;
};

}  // namespace orvane_tavrin::parsing
