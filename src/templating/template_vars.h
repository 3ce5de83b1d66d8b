// Tool contents, tools, documents and messages as template variables. Every failure throws
// errors::TavrinError (TemplateValidation with the fixed message, or Json with the reader's error).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_text.h"
#include "templating/options.h"
#include "templating/records.h"

namespace orvane_tavrin::templating {

class TokenEscaper;

// One content item of a tool message as the JSON text of one tool-result document (spaced).
std::string tool_content_item_to_template(const Content& item, const SpecialTokenMap& tokens);
// The same with the map already indexed, for a caller that converts many items.
std::string tool_content_item_to_template(const Content& item, const TokenEscaper& escaper);

// The Liquid tool list: an array of {"name", "definition": {"description", "json_schema"}}.
json::Json tools_to_template(const std::vector<Tool>& tools);

// The Liquid document list: an array of strings, each an escaped document as spaced JSON text.
json::Json docs_to_template(const std::vector<json::Json>& documents, const SpecialTokenMap& tokens);
json::Json docs_to_template(const std::vector<json::Json>& documents, const TokenEscaper& escaper);

// The Jinja document list: an array of the escaped documents, as objects.
json::Json docs_to_template_jinja(const std::vector<json::Json>& documents, const SpecialTokenMap& tokens);
json::Json docs_to_template_jinja(const std::vector<json::Json>& documents, const TokenEscaper& escaper);

// The template messages: an array of {"role", "tool_calls", "content", "tool_results"} objects.
// Tool-call indices count over the whole conversation, from 1 when `has_documents` (index 0 is the
// documents' pseudo tool call).
json::Json messages_to_template(const std::vector<Message>& messages, bool has_documents,
                                const SpecialTokenMap& tokens);

struct CitationInsertInfo {
  std::string text;           // the source id text of a closing marker; empty for an opening one
  std::size_t position = 0;   // character index in the content text
  bool is_end = false;
};

// The source id text of a citation's closing marker: "{tool_call_index}:[{indices}]" per tool call,
// joined by commas. Sources of one tool call merge into one group; groups keep the order in which
// their tool call first appears.
std::string citation_source_ids(std::span<const CitationSource> sources);
void append_citation_source_ids(std::string& out, std::span<const CitationSource> sources);

// Places "<zq>" and "</zq: {text}>" markers before the characters at their positions (stable by
// position); markers past the end are dropped. `inserts` may be reordered.
std::string build_text_with_citation(std::string_view text, std::vector<CitationInsertInfo>& inserts);

// The same for the inserts {start, opening} and {end, closing with the source ids} of each citation
// `chosen` names (by index into `citations`) in turn, without building their texts first.
std::string text_with_citations(std::string_view text, std::span<const Citation> citations,
                                const std::vector<std::size_t>& chosen);

}  // namespace orvane_tavrin::templating
