#pragma once

// GCC 12 misreads `"text" + std::string&&` as a copy between overlapping buffers and warns
// -Wrestrict from inside its own string code. Functions that build messages that way sit between
// these two lines; nothing they copy overlaps. Other compilers need nothing.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define TAVRIN_FALSE_RESTRICT_WARNING_OFF \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define TAVRIN_FALSE_RESTRICT_WARNING_ON _Pragma("GCC diagnostic pop")
#else
#define TAVRIN_FALSE_RESTRICT_WARNING_OFF
#define TAVRIN_FALSE_RESTRICT_WARNING_ON
#endif
