// Runs one fuzz input on a thread with a small stack, as callers' thread pools and musl-based
// systems give, so that a recursion the stack guard misses crashes here rather than only on 8 MiB.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdlib>

namespace small_stack {

// Frames are several times larger under the address sanitizer, which also keeps more in reserve.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kStackBytes = std::size_t{768} << 10;
#else
constexpr std::size_t kStackBytes = std::size_t{128} << 10;
#endif
#else
constexpr std::size_t kStackBytes = std::size_t{128} << 10;
#endif

template <class Work>
void run(Work& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<Work*>(p))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &work) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace small_stack
