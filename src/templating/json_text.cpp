#include "templating/json_text.h"

namespace orvane_tavrin::templating {

std::string add_spaces_to_json_encoding(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + json_text.size() / 8);
  bool in_string = false;
  bool escaped = false;
  for (const char c : json_text) {
    out += c;
    if (in_string) {
      if (c == '"' && !escaped) in_string = false;
    } else if (c == '"' && !escaped) {
      in_string = true;
    } else if (c == ',' || c == ':') {
      out += ' ';
    }
    escaped = c == '\\' && !escaped;
  }
  return out;
}

}  // namespace orvane_tavrin::templating
