/*
 * Builds an error's display text once, at construction; display() and what() return that stored
 * string.
 */
#include "errors/tavrin_error.h"

namespace orvane_tavrin::errors {
namespace {

std::string display_text(TavrinError::Kind kind, const std::string& detail) {
  switch (kind) {
    case TavrinError::Kind::Json: return "JSON serialization error: " + detail;
    case TavrinError::Kind::LiquidTemplate:
    case TavrinError::Kind::JinjaTemplate: return "Template parsing error: " + detail;
    case TavrinError::Kind::TemplateValidation: return "Template validation error: " + detail;
    case TavrinError::Kind::Unknown: break;
  }
  return "unknown tavrin error";
}

}  // namespace

// Reads detail_, not the moved-from parameter, which is correct only while kind_ and detail_ are
// declared before display_.
TavrinError::TavrinError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), display_(display_text(kind_, detail_)) {}

}  // namespace orvane_tavrin::errors
