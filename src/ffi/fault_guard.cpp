/*
 * Turns the exception in flight into the prefixed error text that the C face hands back.
 */
#include "ffi/fault_guard.h"

namespace orvane_tavrin::ffi {

std::string current_fault_text() {
  std::string message;
  try {
    throw;
  } catch (const InternalFault& fault) {
    message = fault.message();
  } catch (const std::exception& fault) {
    message = fault.what();
  } catch (...) {
    // A fault of unknown type carries no message.
  }
  if (message.empty()) message = "unknown error";
  // Only an InternalFault can reach this check: what() yields a C string, which stops at its first
  // NUL.
  if (message.find('\0') != std::string::npos) message = "error message contained null bytes";
  return std::string(kFaultPrefix) + message;
}

}  // namespace orvane_tavrin::ffi
