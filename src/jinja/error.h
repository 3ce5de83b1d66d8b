// The one error type of the engine: a syntax error or a render error, with template name and line.
#pragma once

#include <stdexcept>
#include <string>

namespace orvane_tavrin::jinja {

class TemplateError : public std::runtime_error {
 public:
  enum class Kind { Syntax, Render };

  TemplateError(Kind kind, std::string message, std::string template_name, int line)
      : std::runtime_error(template_name + ":" + std::to_string(line) + ": " + message),
        kind_(kind),
        message_(std::move(message)),
        template_name_(std::move(template_name)),
        line_(line) {}

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::string& template_name() const { return template_name_; }
  int line() const { return line_; }

 private:
  Kind kind_;
  std::string message_;
  std::string template_name_;
  int line_;
};

// Thrown below the node that knows its line; the evaluator turns it into a TemplateError once.
struct RenderFailure {
  std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw RenderFailure{std::move(message)}; }

}  // namespace orvane_tavrin::jinja
