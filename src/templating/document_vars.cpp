// The configuration's documents as template variables: JSON texts for Liquid, objects for Jinja.
#include "errors/tavrin_error.h"
#include "templating/escaping.h"
#include "templating/json_text.h"
#include "templating/template_vars.h"

namespace orvane_tavrin::templating {

// For Liquid, each document is escaped and then written as spaced JSON text, so the array holds
// strings, not objects.
json::Json docs_to_template(const std::vector<json::Json>& documents, const TokenEscaper& escaper) {
  json::Json out = json::Json::array();
  out.get_ref<json::Json::array_t&>().reserve(documents.size());
  for (const auto& document : documents) {
    out.push_back(json::write_spaced(escaper.escape_value(document)));
  }
  return out;
}

// This convenience overload builds a fresh escaper from the token map on each call.
json::Json docs_to_template(const std::vector<json::Json>& documents, const SpecialTokenMap& tokens) {
  return docs_to_template(documents, TokenEscaper(tokens));
}

// For Jinja, the escaped documents stay structured values, so a template can reach their fields
// directly.
json::Json docs_to_template_jinja(const std::vector<json::Json>& documents, const TokenEscaper& escaper) {
  json::Json out = json::Json::array();
  out.get_ref<json::Json::array_t&>().reserve(documents.size());
  for (const auto& document : documents) out.push_back(escaper.escape_value(document));
  return out;
}

json::Json docs_to_template_jinja(const std::vector<json::Json>& documents, const SpecialTokenMap& tokens) {
  return docs_to_template_jinja(documents, TokenEscaper(tokens));
}

}  // namespace orvane_tavrin::templating
