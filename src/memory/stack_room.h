// How much native stack the calling thread has left. Every recursion over what a caller controls
// (template text, expression and statement trees, JSON and Python values, a context) asks here
// before it goes one level deeper, so a render fails cleanly instead of overflowing whatever stack
// the caller's thread was given: a thread pool's, another runtime's, a Python thread's.
#pragma once

#include <cstddef>

namespace orvane_tavrin::memory {

// Whether frames are the address sanitizer's, several times larger than a plain build's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLargeFrames = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLargeFrames = true;
#else
constexpr bool kLargeFrames = false;
#endif
#else
constexpr bool kLargeFrames = false;
#endif

// Stack kept free below the deepest checked frame: room for the work that runs between two checks
// (a library call, a sort, a regular expression, an exception being thrown and caught).
constexpr std::size_t kStackReserve = kLargeFrames ? (160u << 10) : (48u << 10);

// Bytes between the caller's frame and the low end of the calling thread's stack. The thread's
// bounds are read once per thread. A frame outside them (a stack the caller switched to by hand)
// cannot be measured and reports as plenty.
std::size_t stack_left();

// Whether one more level of recursion may start: more than kStackReserve bytes are left.
inline bool stack_room() { return stack_left() > kStackReserve; }

}  // namespace orvane_tavrin::memory
