#include "infrastructure/confine/valgrind.h"

#if !defined(__x86_64__)
#error "valgrind_x86_64.cc is built for x86-64 targets only"
#endif

namespace nodestamp::confine {

// Rotations of rdi by 128 bits in all and an exchange of rbx with itself, with the request's
// arguments in rax; valgrind answers in rdx, which natively keeps the default 0.
bool RunningOnValgrind() {
  volatile unsigned long arguments[6] = {0x1001, 0, 0, 0, 0, 0};
  unsigned long result = 0;
  asm volatile(
      "rolq $3, %%rdi; rolq $13, %%rdi\n\t"
      "rolq $61, %%rdi; rolq $51, %%rdi\n\t"
      "xchgq %%rbx, %%rbx"
      : "=d"(result)
      : "a"(&arguments[0]), "0"(result)
      : "cc", "memory");
  return result != 0;
}

}  // namespace nodestamp::confine
