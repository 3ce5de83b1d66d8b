// Caller-supplied Jinja templates, the whole input being the template text, rendered on a thread
// with a small stack; inputs up to 256 KiB from the start unless -max_len and -len_control say
// otherwise.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "caller_template.h"
#include "small_stack.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  small_stack::default_lengths(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  small_stack::run([text] { caller_template::render(caller_template::Engine::jinja, text); });
  return 0;
}
