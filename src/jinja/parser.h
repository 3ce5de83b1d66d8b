// Builds the statement tree from tokens; filter and test names are resolved against `builtins` here.
#pragma once

#include <memory>
#include <string>

#include "jinja/ast.h"
#include "jinja/builtins.h"
#include "jinja/lexer.h"

namespace orvane_tavrin::jinja {

// Throws TemplateError (Syntax) with the template name and line of the offending token.
std::shared_ptr<const Program> parse(const TokenBuffer& tokens, const Builtins& builtins, const std::string& template_name);

}  // namespace orvane_tavrin::jinja
