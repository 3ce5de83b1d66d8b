// The one error type of the engine: a syntax error or a render error, with template name and line.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orvane_tavrin::jinja {

// The texts are kept whole: a message may quote template data, NUL bytes included, which what()
// would cut short.
class TemplateError : public std::exception {
 public:
  enum class Kind { Syntax, Render };

  TemplateError(Kind kind, std::string message, std::string template_name, int line)
      : kind_(kind),
        message_(std::move(message)),
        template_name_(std::move(template_name)),
        line_(line),
        display_(template_name_ + ":" + std::to_string(line_) + ": " + message_) {}

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // "name:line: message", the text callers show.
  const std::string& display() const { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }
  const std::string& template_name() const { return template_name_; }
  int line() const { return line_; }

 private:
  Kind kind_;
  std::string message_;
  std::string template_name_;
  int line_;
  std::string display_;
};

// Thrown below the node that knows its line; the evaluator turns it into a TemplateError once.
struct RenderFailure {
  std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw RenderFailure{std::move(message)}; }

}  // namespace orvane_tavrin::jinja
