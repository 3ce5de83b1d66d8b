// Containment of internal faults at the C face: no exception may unwind into a C caller.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace orvane_tavrin::ffi {

// Marks an error text as an internal fault rather than a result of the operation.
inline constexpr std::string_view kFaultPrefix = "internal error: ";

// A fault raised by the face itself. Its message is kept whole, NUL bytes included, so the guard
// can tell such a message apart from a short one.
class InternalFault : public std::exception {
 public:
  explicit InternalFault(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// The error text of the fault being handled: the prefix, then the fault's message, or
// "unknown error" when it carries none, or "error message contained null bytes". Call only from
// inside a catch handler.
std::string current_fault_text();

// Runs `work` and returns its value; any fault becomes `on_fault(error_text)` instead. Exhausted
// memory is not a fault to report: it ends the process, as does a fault inside `on_fault`.
template <class Work, class OnFault>
auto run_guarded(Work&& work, OnFault&& on_fault) noexcept -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    std::terminate();
  } catch (...) {
    return on_fault(current_fault_text());
  }
}

}  // namespace orvane_tavrin::ffi
