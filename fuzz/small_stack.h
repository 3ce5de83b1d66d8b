// Runs each fuzz input on a thread with a small stack, as callers' thread pools and other runtimes'
// threads give us, and lets the caller-template targets read long inputs by default: long chains
// and deep nesting are where the stack runs out.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace small_stack {

// Frames are several times larger under the sanitizers, and the stack guard keeps more free there.
constexpr std::size_t kStackBytes = 512u << 10;
// Long inputs from the start: libFuzzer otherwise grows its length limit slowly from the largest seed.
constexpr const char* kDefaultFlags[] = {"-max_len=262144", "-len_control=0"};

// Runs `work` on a new thread of kStackBytes and waits for it; the thread's failures are the input's.
inline void run(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread;
  auto body = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// For LLVMFuzzerInitialize: adds each of kDefaultFlags to the arguments unless the run sets it.
inline void default_lengths(int* argc, char*** argv) {
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  for (const char* flag : kDefaultFlags) {
    const std::size_t name = static_cast<std::size_t>(std::strchr(flag, '=') - flag + 1);
    bool given = false;
    for (int i = 1; i < *argc; ++i) given |= std::strncmp((*argv)[i], flag, name) == 0;
    if (!given) args.insert(args.begin() + 1, const_cast<char*>(flag));
  }
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
}

}  // namespace small_stack
