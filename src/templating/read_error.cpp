/*
 * Formats a configuration read error's path and message into the text it reports.
 */
#include "templating/read_error.h"

namespace orvane_tavrin::templating {
namespace {

// Keys verbatim, joined by "."; indexes as "[i]" with no separator before them.
std::string display_text(const std::vector<ReadError::Segment>& path, const std::string& message) {
  std::string out;
  for (const auto& segment : path) {
    if (const auto* key = std::get_if<std::string>(&segment)) {
      // Every key but the first segment takes a dot, so messages, 1, content gives
      // messages[1].content.
      if (&segment != &path.front()) out += '.';
      out += *key;
    } else {
      out += '[';
      out += std::to_string(std::get<std::size_t>(segment));
      out += ']';
    }
  }
  if (!path.empty()) out += ": ";
  out += message;
  return out;
}

}  // namespace

// display_ reads the moved members, so it must stay declared after them.
ReadError::ReadError(std::vector<Segment> path, std::string message)
    : path_(std::move(path)), message_(std::move(message)), display_(display_text(path_, message_)) {}

}  // namespace orvane_tavrin::templating
