#include "infrastructure/confine/valgrind.h"

#if !defined(__aarch64__)
#error "valgrind_aarch64.cc is built for aarch64 targets only"
#endif

namespace nodestamp::confine {

// Rotations of x12 by 128 bits in all and an or of x10 with itself, with the default answer in x3
// and the request's arguments in x4; valgrind answers in x3, which natively keeps the default 0.
bool RunningOnValgrind() {
  volatile unsigned long arguments[6] = {0x1001, 0, 0, 0, 0, 0};
  unsigned long result = 0;
  asm volatile(
      "mov x3, %1\n\t"
      "mov x4, %2\n\t"
      "ror x12, x12, #3; ror x12, x12, #13\n\t"
      "ror x12, x12, #51; ror x12, x12, #61\n\t"
      "orr x10, x10, x10\n\t"
      "mov %0, x3"
      : "=r"(result)
      : "r"(result), "r"(&arguments[0])
      : "cc", "memory", "x3", "x4");
  return result != 0;
}

}  // namespace nodestamp::confine
