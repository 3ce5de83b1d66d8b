// The engine's one error type: a syntax error found while parsing, a render error raised while
// running a template, or a data error raised while converting the caller's JSON context.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orvane_tavrin::liquid {

enum class ErrorKind { Syntax, Render, Data };

// Messages are kept whole, as std::string: they may quote template data, NUL bytes included, which
// what() would cut short.
class LiquidError : public std::exception {
 public:
  // `line` counts from 1; 0 means the error has no place in the template (data errors).
  LiquidError(ErrorKind kind, int line, std::string message);

  ErrorKind kind() const { return kind_; }
  int line() const { return line_; }
  // The message without the kind and line prefix that display() carries.
  const std::string& message() const { return message_; }
  // The kind, the line when there is one, and the message: the text callers show.
  const std::string& display() const { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  ErrorKind kind_;
  int line_;
  std::string message_;
  std::string display_;
};

// Raised by expression and filter evaluation, which do not know their line; the evaluator turns it
// into a LiquidError at the node that failed.
class RenderFailure : public std::exception {
 public:
  explicit RenderFailure(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Raises RenderFailure("nesting too deep") when the calling thread's stack has no room for one more
// level of a recursion over the template or a value: a caller's thread may have far less stack than
// the engine's own bounds on nesting would need.
void ensure_stack_room();

}  // namespace orvane_tavrin::liquid
