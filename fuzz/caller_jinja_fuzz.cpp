// Caller-supplied Jinja templates, the whole input being the template text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "caller_template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  caller_template::render(caller_template::Engine::jinja, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
