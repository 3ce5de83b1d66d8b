/*
 * Builds the text a LiquidError shows from its kind, line and message. Also turns a lack of stack
 * room into a RenderFailure, which the evaluator then reports at the failing node.
 */
#include "liquid/error.h"

#include <utility>

#include "memory/stack_room.h"

namespace orvane_tavrin::liquid {
namespace {

std::string display_text(ErrorKind kind, int line, const std::string& message) {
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

// display_ is built from the members, not the parameters, because message has already been moved
// from. This works only because display_ is declared after the three members it reads.
LiquidError::LiquidError(ErrorKind kind, int line, std::string message)
    : kind_(kind), line_(line), message_(std::move(message)), display_(display_text(kind_, line_, message_)) {}

}  // namespace orvane_tavrin::liquid
