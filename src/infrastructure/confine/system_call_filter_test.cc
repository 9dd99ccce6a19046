// Each architecture's compiled filter, run over a table of calls by a small classic BPF evaluator,
// so that every filter is proven on any host, whatever the kernel or emulator it runs under.
#include "infrastructure/confine/system_call_filter.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace nodestamp::confine {
namespace {

constexpr std::uint32_t kNotRun = 0xdeadbeef;

// The action the filter returns for call, or kNotRun when the program is ill-formed: an unknown
// instruction, a load outside seccomp_data, a jump past the end or no return on the path. Only
// the instructions a hand-written filter uses are known.
std::uint32_t evaluate(std::span<const sock_filter> program, const seccomp_data& call) {
  std::uint32_t accumulator = 0;
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    const sock_filter& in = program[pc];
    switch (in.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (in.k % 4 != 0 || in.k + 4 > sizeof call) return kNotRun;
        std::memcpy(&accumulator, reinterpret_cast<const char*>(&call) + in.k, 4);
        break;
      case BPF_RET | BPF_K:
        return in.k;
      case BPF_JMP | BPF_JA:
        pc += in.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += accumulator == in.k ? in.jt : in.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        pc += accumulator >= in.k ? in.jt : in.jf;
        break;
      case BPF_JMP | BPF_JGT | BPF_K:
        pc += accumulator > in.k ? in.jt : in.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        pc += (accumulator & in.k) != 0 ? in.jt : in.jf;
        break;
      default:
        return kNotRun;
    }
  }
  return kNotRun;
}

constexpr std::uint32_t kEPERM = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kENOSYS = SECCOMP_RET_ERRNO | ENOSYS;

std::string action(std::uint32_t got) {
  if (got == SECCOMP_RET_ALLOW) return "allow";
  if (got == kEPERM) return "EPERM";
  if (got == kENOSYS) return "ENOSYS";
  return "action " + std::to_string(got);
}

// Every call each filter lets through whatever its arguments, by number and name in the kernel's
// tables (arch/x86/entry/syscalls/syscall_64.tbl and include/uapi/asm-generic/unistd.h), reviewed
// call by call: a call added to an architecture's table, or taken from it, must be added or taken
// here too.
constexpr const char* kAArch64Allowed =
    "17 getcwd  25 fcntl  43 statfs  44 fstatfs  48 faccessat  57 close  61 getdents64  "
    "62 lseek  63 read  64 write  65 readv  66 writev  67 pread64  69 preadv  78 readlinkat  "
    "79 newfstatat  80 fstat  93 exit  94 exit_group  98 futex  99 set_robust_list  "
    "113 clock_gettime  114 clock_getres  123 sched_getaffinity  124 sched_yield  "
    "128 restart_syscall  132 sigaltstack  134 rt_sigaction  135 rt_sigprocmask  "
    "139 rt_sigreturn  160 uname  169 gettimeofday  172 getpid  173 getppid  174 getuid  "
    "175 geteuid  176 getgid  177 getegid  178 gettid  200 bind  204 getsockname  206 sendto  "
    "207 recvfrom  211 sendmsg  212 recvmsg  214 brk  215 munmap  216 mremap  222 mmap  "
    "226 mprotect  233 madvise  278 getrandom  291 statx  293 rseq  439 faccessat2";
#if defined(__x86_64__)
constexpr const char* kX8664Allowed =
    "0 read  1 write  3 close  4 stat  5 fstat  6 lstat  8 lseek  9 mmap  10 mprotect  "
    "11 munmap  12 brk  13 rt_sigaction  14 rt_sigprocmask  15 rt_sigreturn  17 pread64  "
    "19 readv  20 writev  21 access  24 sched_yield  25 mremap  28 madvise  39 getpid  "
    "44 sendto  45 recvfrom  46 sendmsg  47 recvmsg  49 bind  51 getsockname  60 exit  63 uname  "
    "72 fcntl  78 getdents  79 getcwd  89 readlink  96 gettimeofday  102 getuid  104 getgid  "
    "107 geteuid  108 getegid  110 getppid  131 sigaltstack  137 statfs  138 fstatfs  "
    "186 gettid  201 time  202 futex  204 sched_getaffinity  217 getdents64  "
    "219 restart_syscall  228 clock_gettime  229 clock_getres  231 exit_group  262 newfstatat  "
    "267 readlinkat  269 faccessat  273 set_robust_list  295 preadv  318 getrandom  332 statx  "
    "334 rseq  439 faccessat2";
#endif

// One architecture's filter and what the test needs to know about it besides its table.
struct architecture {
  const char* name;
  std::span<const sock_filter> filter;
  const systemCallTable& calls;
  std::uint32_t foreign_audit_arch;  // another architecture's audit code
  // Calls outside the list, from the kernel's tables: execve, ptrace, unlinkat, mkdirat, and a
  // number no table has yet.
  std::array<long, 5> refused;
  const char* allowed;  // number name, ...
  // The calls whose arguments are checked: open, openat, openat2, socket, kill, tgkill, clone,
  // clone3 and ioctl.
  std::array<long, 9> checked;
};

std::vector<architecture> architectures() {
  std::vector<architecture> all = {
      {"aarch64",
       AArch64Filter(),
       AArch64Calls(),
       AUDIT_ARCH_X86_64,
       {221, 117, 35, 34, 1000},
       kAArch64Allowed,
       {systemCallTable::kNoCall, 56, 437, 198, 129, 131, 220, 435, 29}},
  };
#if defined(__x86_64__)
  all.push_back({"x86-64",
                 X8664Filter(),
                 X8664Calls(),
                 AUDIT_ARCH_AARCH64,
                 {59, 101, 263, 258, 1000},
                 kX8664Allowed,
                 {2, 257, 437, 41, 62, 234, 56, 435, 16}});
#endif
  return all;
}

struct call {
  std::string what;
  long nr;
  std::array<std::uint64_t, 6> args;
  std::uint32_t want;
};

seccomp_data record(std::uint32_t audit_arch, long nr, const std::array<std::uint64_t, 6>& args) {
  seccomp_data data{};
  data.nr = static_cast<int>(nr);
  data.arch = audit_arch;
  data.instruction_pointer = 0x400000;
  for (std::size_t i = 0; i < args.size(); ++i) data.args[i] = args[i];
  return data;
}

TEST(SystemCallFilterTest, FitsClassicBPF) {
  for (const architecture& a : architectures()) {
    EXPECT_GT(a.filter.size(), 0u) << a.name;
    EXPECT_LE(a.filter.size(), std::size_t{BPF_MAXINSNS}) << a.name;
  }
}

TEST(SystemCallFilterTest, EveryListedCallIsAllowed) {
  for (const architecture& a : architectures()) {
    ASSERT_FALSE(a.calls.allowed.empty()) << a.name;
    for (const long nr : a.calls.allowed) {
      EXPECT_EQ(action(evaluate(a.filter, record(a.calls.audit_arch, nr, {}))), "allow")
          << a.name << " call " << nr;
    }
  }
}

// Tried on every call number, each filter lets through exactly the reviewed calls, besides those
// whose arguments it checks.
TEST(SystemCallFilterTest, AllowsExactlyTheReviewedCalls) {
  for (const architecture& a : architectures()) {
    const systemCallTable& c = a.calls;
    EXPECT_EQ((std::array{c.open, c.openat, c.openat2, c.socket, c.kill, c.tgkill, c.clone,
                          c.clone3, c.ioctl}),
              a.checked)
        << a.name;
    std::map<long, std::string> names;
    std::istringstream allowed(a.allowed);
    for (long nr = 0; allowed >> nr;) allowed >> names[nr];
    std::vector<std::string> want;
    for (const auto& [nr, name] : names) want.push_back(name);
    std::vector<std::string> got;
    for (long nr = 0; nr < 1024; ++nr) {
      if (std::find(a.checked.begin(), a.checked.end(), nr) != a.checked.end() ||
          evaluate(a.filter, record(c.audit_arch, nr, {})) != SECCOMP_RET_ALLOW) {
        continue;
      }
      const auto known = names.find(nr);
      got.push_back(known != names.end() ? known->second : "call " + std::to_string(nr));
    }
    EXPECT_EQ(got, want) << a.name;
  }
}

TEST(SystemCallFilterTest, ActionsOverATableOfCalls) {
  constexpr std::uint64_t kHigh = std::uint64_t{1} << 40;  // above the 32 bits the checks read
  for (const architecture& a : architectures()) {
    const systemCallTable& c = a.calls;
    std::vector<call> calls = {
        {"openat O_RDONLY|O_CLOEXEC|O_DIRECTORY",
         c.openat,
         {0, 0, O_RDONLY | O_CLOEXEC | O_DIRECTORY},
         SECCOMP_RET_ALLOW},
        {"openat O_WRONLY", c.openat, {0, 0, O_WRONLY}, kEPERM},
        {"openat O_RDWR", c.openat, {0, 0, O_RDWR}, kEPERM},
        {"openat O_CREAT", c.openat, {0, 0, O_RDONLY | O_CREAT}, kEPERM},
        {"openat O_TRUNC", c.openat, {0, 0, O_TRUNC}, kEPERM},
        {"openat O_APPEND", c.openat, {0, 0, O_APPEND}, kEPERM},
        {"openat O_TMPFILE", c.openat, {0, 0, O_TMPFILE | O_RDWR}, kEPERM},
        {"openat O_RDONLY, high bits set", c.openat, {0, 0, kHigh | O_RDONLY}, SECCOMP_RET_ALLOW},
        {"openat2", c.openat2, {}, kENOSYS},
        {"clone3", c.clone3, {}, kENOSYS},
        {"socket route netlink",
         c.socket,
         {AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE},
         SECCOMP_RET_ALLOW},
        {"socket audit netlink", c.socket, {AF_NETLINK, SOCK_RAW, NETLINK_AUDIT}, kEPERM},
        {"socket AF_INET", c.socket, {AF_INET, SOCK_STREAM, 0}, kEPERM},
        {"socket AF_UNIX", c.socket, {AF_UNIX, SOCK_STREAM, 0}, kEPERM},
        {"kill itself", c.kill, {kSelf, SIGABRT}, SECCOMP_RET_ALLOW},
        {"kill another process", c.kill, {1, SIGKILL}, kEPERM},
        {"tgkill itself", c.tgkill, {kSelf, 7, SIGABRT}, SECCOMP_RET_ALLOW},
        {"tgkill another process", c.tgkill, {1, 1, SIGKILL}, kEPERM},
        {"clone a thread",
         c.clone,
         {CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM |
          CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID},
         SECCOMP_RET_ALLOW},
        {"clone a process (fork)", c.clone, {SIGCHLD}, kEPERM},
        {"clone a thread in a new user namespace",
         c.clone,
         {CLONE_VM | CLONE_THREAD | CLONE_SIGHAND | CLONE_NEWUSER},
         kEPERM},
        {"ioctl TCGETS", c.ioctl, {1, TCGETS}, SECCOMP_RET_ALLOW},
        {"ioctl TIOCSTI", c.ioctl, {0, TIOCSTI}, kEPERM},
        {"ioctl FIONREAD", c.ioctl, {0, FIONREAD}, kEPERM},
    };
    if (c.open != systemCallTable::kNoCall) {
      calls.push_back({"open O_RDONLY", c.open, {0, O_RDONLY}, SECCOMP_RET_ALLOW});
      calls.push_back({"open O_WRONLY|O_CREAT", c.open, {0, O_WRONLY | O_CREAT}, kEPERM});
    }
    for (const long nr : a.refused) calls.push_back({"call " + std::to_string(nr), nr, {}, kEPERM});
    for (const call& k : calls) {
      EXPECT_EQ(action(evaluate(a.filter, record(c.audit_arch, k.nr, k.args))), action(k.want))
          << a.name << ": " << k.what;
    }
  }
}

// A call made through another ABI than the filter's is refused, however harmless it is.
TEST(SystemCallFilterTest, RefusesForeignArchitectures) {
  for (const architecture& a : architectures()) {
    const long read = a.calls.allowed.front();
    for (const std::uint32_t audit :
         {a.foreign_audit_arch, std::uint32_t{AUDIT_ARCH_I386}, std::uint32_t{AUDIT_ARCH_ARM}}) {
      EXPECT_EQ(action(evaluate(a.filter, record(audit, read, {}))), "EPERM")
          << a.name << " audit code " << audit;
    }
    if (a.calls.foreign_abi_bit != 0) {
      EXPECT_EQ(action(evaluate(a.filter,
                                record(a.calls.audit_arch, a.calls.foreign_abi_bit | read, {}))),
                "EPERM")
          << a.name << ": call of the second ABI";
    }
  }
}

// The generic table 64-bit Arm uses has no open(), and its filter must not let any number through
// that the x86-64 list would (for example 2, x86-64's open, is io_cancel there).
TEST(SystemCallFilterTest, AArch64HasOnlyOpenat) {
  EXPECT_EQ(AArch64Calls().open, systemCallTable::kNoCall);
  EXPECT_EQ(AArch64Calls().openat, 56);  // include/uapi/asm-generic/unistd.h
  EXPECT_EQ(action(evaluate(AArch64Filter(), record(AUDIT_ARCH_AARCH64, 2, {}))), "EPERM");
}

}  // namespace
}  // namespace nodestamp::confine
