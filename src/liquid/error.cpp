#include "liquid/error.h"

#include <utility>

#include "memory/stack_room.h"

namespace orvane_tavrin::liquid {
namespace {

std::string display(ErrorKind kind, int line, const std::string& message) {
  std::string out;
  switch (kind) {
    case ErrorKind::Syntax:
      out = "Liquid syntax error";
      break;
    case ErrorKind::Render:
      out = "Liquid error";
      break;
    case ErrorKind::Data:
      out = "Liquid data error";
      break;
  }
  if (line > 0) out += " (line " + std::to_string(line) + ")";
  out += ": ";
  out += message;
  return out;
}

}  // namespace

void ensure_stack_room() {
  if (!memory::stack_room()) throw RenderFailure("nesting too deep");
}

LiquidError::LiquidError(ErrorKind kind, int line, std::string message)
    : std::runtime_error(display(kind, line, message)),
      kind_(kind),
      line_(line),
      message_(std::move(message)) {}

}  // namespace orvane_tavrin::liquid
