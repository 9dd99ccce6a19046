// Self-confinement: once its arguments are accepted, a program gives up, for the rest of its run,
// every right it does not need to read the machine and print one answer. What it keeps is reading
// files, listing directories, one route netlink socket, and writing to the descriptors it was
// started with.
#pragma once

namespace nodestamp::confine {

// What Confine() put in place. A kernel without seccomp or Landlock leaves the matching part off
// and the program runs as it would without it.
struct Confinement {
  bool skipped = false;  // a sanitizer build or a run under valgrind: nothing applied
  bool no_new_privileges = false;
  bool system_calls = false;     // the seccomp allow-list is installed
  int system_calls_error = 0;    // why it is not: ENOSYS or EINVAL where the kernel or an emulator
                                 // lacks seccomp, another errno otherwise
  bool read_only_files = false;  // Landlock restricts the file system to reading
};

// Confines the calling process and every child it could have, irrevocably: no new privileges;
// Landlock, where the kernel has it, allowing only reading files and listing directories beneath
// "/"; then a seccomp filter that lets through only the system calls the programs make, and among
// them open/openat only without a writing or creating flag and socket() only for route netlink.
// Every other call fails with EPERM (openat2 with ENOSYS, so that a caller falls back to openat),
// never with a signal. Without capability CAP_NET_ADMIN the route netlink socket can only list.
// Call it while the process has a single thread.
Confinement Confine();

// Landlock alone, for the tests: true when the file system is now restricted to reading.
bool RestrictFilesToReading();

// The seccomp filter alone, for the tests (no new privileges must already be set), for every
// thread of the process: 0 when it is installed, else the errno of the refusal.
int InstallSystemCallFilter();

// True when the confinement must stay off: a build with AddressSanitizer or ThreadSanitizer (seen
// at compile time), whose run-time library needs calls the filter refuses, or a run under
// valgrind (seen at run time with valgrind's client request), which would apply the filter to
// valgrind itself.
bool ConfinementUnsupported();

}  // namespace nodestamp::confine
