// The engine's one error type: a syntax error found while parsing, a render error raised while
// running a template, or a data error raised while converting the caller's JSON context.
#pragma once

#include <stdexcept>
#include <string>

namespace orvane_tavrin::liquid {

enum class ErrorKind { Syntax, Render, Data };

class LiquidError : public std::runtime_error {
 public:
  // `line` counts from 1; 0 means the error has no place in the template (data errors).
  LiquidError(ErrorKind kind, int line, std::string message);

  ErrorKind kind() const { return kind_; }
  int line() const { return line_; }
  // The message without the kind and line prefix that what() carries.
  const std::string& message() const { return message_; }

 private:
  ErrorKind kind_;
  int line_;
  std::string message_;
};

// Raised by expression and filter evaluation, which do not know their line; the evaluator turns it
// into a LiquidError at the node that failed.
class RenderFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises RenderFailure("nesting too deep") when the calling thread's stack has no room for one more
// level of a recursion over the template or a value: a caller's thread may have far less stack than
// the engine's own bounds on nesting would need.
void ensure_stack_room();

}  // namespace orvane_tavrin::liquid
