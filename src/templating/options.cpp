// The configurations' JSON values, emptied leaf first before they are destroyed: the JSON library's
// destructor gathers the children of every non-empty container onto a heap stack, an allocation per
// document, schema and nested object of every configuration read (json::clear_tree).
#include "templating/options.h"

namespace orvane_tavrin::templating {
namespace {

void release_values(std::vector<Message>& messages, std::vector<json::Json>& documents, std::vector<Tool>& tools,
                    json::Json& additional_template_fields) {
  for (Message& message : messages) {
    for (Content& item : message.content) {
      if (item.document) json::clear_tree(*item.document);
    }
  }
  for (json::Json& document : documents) json::clear_tree(document);
  for (Tool& tool : tools) json::clear_tree(tool.parameters);
  json::clear_tree(additional_template_fields);
}

}  // namespace

RenderVrn3Options::~RenderVrn3Options() {
  release_values(messages, documents, available_tools, additional_template_fields);
}

RenderVrn4Options::~RenderVrn4Options() {
  release_values(messages, documents, available_tools, additional_template_fields);
}

}  // namespace orvane_tavrin::templating
