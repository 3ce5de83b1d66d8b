// The library's one error type. Only the prompt renderer raises it; both faces show its display text.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvane_tavrin::errors {

class TavrinError : public std::exception {
 public:
  // In this order; the faces never see the numbers, only the display texts.
  enum class Kind : std::uint8_t { Unknown, Json, LiquidTemplate, JinjaTemplate, TemplateValidation };

  static TavrinError unknown() { return TavrinError(Kind::Unknown, {}); }
  // `reader_error`: the display text of the JSON reader's or writer's error.
  static TavrinError json(std::string reader_error) { return TavrinError(Kind::Json, std::move(reader_error)); }
  static TavrinError liquid_template(std::string engine_error) {
    return TavrinError(Kind::LiquidTemplate, std::move(engine_error));
  }
  static TavrinError jinja_template(std::string engine_error) {
    return TavrinError(Kind::JinjaTemplate, std::move(engine_error));
  }
  static TavrinError template_validation(std::string message) {
    return TavrinError(Kind::TemplateValidation, std::move(message));
  }

  Kind kind() const { return kind_; }
  // What the variant carries, unchanged (empty for Unknown).
  const std::string& detail() const { return detail_; }
  // The display text: the variant's prefix followed by what it carries.
  const std::string& display() const { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  TavrinError(Kind kind, std::string detail);

  Kind kind_;
  std::string detail_;
  std::string display_;
};

}  // namespace orvane_tavrin::errors
