// Runs a piece of work on a thread with a stack of a given size, inside a child process, so that a
// stack overflow fails the test that caused it instead of ending the whole test run.
#pragma once

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace orvane_tavrin::testing {

struct ChildOutcome {
  bool finished = false;  // the work returned on its thread and the child exited normally
  std::string result;     // what the work returned, or how the child died
};

// `work` returns a short text (a render's first bytes, or its error text) for the parent to check.
inline ChildOutcome on_small_stack(std::size_t stack_bytes, const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {false, "pipe failed"};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {false, "fork failed"};
  if (pid == 0) {
    close(fds[0]);
    struct Job {
      const std::function<std::string()>* work;
      std::string out;
    } job{&work, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    auto run = [](void* p) -> void* {
      auto* j = static_cast<Job*>(p);
      try {
        j->out = (*j->work)();
      } catch (const std::exception& e) {
        j->out = std::string("uncaught exception: ") + e.what();
      }
      return nullptr;
    };
    if (pthread_create(&thread, &attr, run, &job) != 0) _exit(3);
    pthread_join(thread, nullptr);
    std::size_t done = 0;
    while (done < job.out.size()) {
      const ssize_t n = write(fds[1], job.out.data() + done, job.out.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, text};
  if (WIFSIGNALED(status)) return {false, "killed by signal " + std::to_string(WTERMSIG(status))};
  return {false, "exited with status " + std::to_string(WEXITSTATUS(status))};
}

}  // namespace orvane_tavrin::testing
