// Caller-supplied Liquid templates, the whole input being the template text, rendered on a thread with
// a small stack.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "caller_template.h"
#include "small_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto work = [&] {
    caller_template::render(caller_template::Engine::liquid, std::string_view(reinterpret_cast<const char*>(data), size));
  };
  small_stack::run(work);
  return 0;
}
