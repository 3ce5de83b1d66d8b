// Readers of the conversation and tool records and of the citations that messages carry. They run only
// inside the reading of a configuration, or of a list of such records in tests.
#pragma once

#include <cstddef>

#include "templating/records.h"
#include "templating/typed_reader.h"

namespace orvane_tavrin::templating::reading {

// How many multipart lists a content item may sit in. The renderer rejects multipart inside
// multipart anyway; the bound keeps a hostile configuration from exhausting the stack.
inline constexpr std::size_t kMaxMultipartDepth = 64;

// A string, lent by the value read (see Text).
void read_value(const ValueView& value, Text& out, Reader& reader);
void read_value(const ValueView& value, Message& out, Reader& reader);
void read_value(const ValueView& value, Content& out, Reader& reader);
void read_value(const ValueView& value, Image& out, Reader& reader);
void read_value(const ValueView& value, Tool& out, Reader& reader);
void read_value(const ValueView& value, ToolCall& out, Reader& reader);
// Unknown keys are passed over in citations and sources.
void read_value(const ValueView& value, Citation& out, Reader& reader);
void read_value(const ValueView& value, CitationSource& out, Reader& reader);

}  // namespace orvane_tavrin::templating::reading
