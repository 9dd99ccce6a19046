// Linked into nodestamp, and the e2e probe of the C library, in the sanitizer build only.
//
// LeakSanitizer inspects the process's threads through /proc/<pid>/task when the process exits,
// and dies with a fatal error where that directory does not exist: in the end-to-end tests the
// binary runs chrooted into a fabricated machine whose /proc holds only the files it reads. There,
// and only there, the leak check is switched off; every other check stays on, and the same code
// is leak-checked in process by the unit tests.

#include <unistd.h>

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return ::access("/proc/self/task", F_OK) == 0 ? "" : "detect_leaks=0";
}
