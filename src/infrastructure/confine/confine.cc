// The confinement is three independent layers, each of which the kernel may lack:
//
//  - PR_SET_NO_NEW_PRIVS, which both other layers need without CAP_SYS_ADMIN, and which keeps any
//    program the process could still start from gaining privileges;
//  - Landlock: a ruleset that handles every file system right the kernel knows (writing,
//    truncating, removing, making files, directories, links, device nodes, executing, ioctl on
//    devices) with one rule granting reading files and listing directories beneath "/";
//  - a classic BPF seccomp filter, written here by hand: it checks that the call comes from the
//    x86-64 ABI (an i386 or x32 number is refused), lets through a fixed list of calls, inspects
//    the arguments of the few calls that could write (open and openat flags, socket's family and
//    protocol, the target of kill and tgkill, ioctl's request) and makes every other call fail with
//    EPERM. A refused call therefore costs the caller an error it already handles (a signal whose
//    source cannot be read is unavailable or failed), never a crash on a kernel or a code path
//    that makes a call the list misses.
//
// Writing to descriptors that were open before (standard output and error, a pipe, /dev/full) is
// untouched: Landlock checks rights when a file is opened, and the filter lets write through.
// CAP_NET_ADMIN is dropped too, so that the one socket the filter allows, route netlink, can only
// list links and cannot change them.
#include "infrastructure/confine/confine.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/netlink.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nodestamp::confine {
namespace {

// Rights of later Landlock ABI versions than the build's kernel headers may know.
constexpr std::uint64_t kAccessFsTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kAccessFsIoctlDev = 1ULL << 15;  // ABI 5
constexpr std::uint64_t kAccessNetBindTcp = 1ULL << 0;   // ABI 4
constexpr std::uint64_t kAccessNetConnectTcp = 1ULL << 1;

// landlock_ruleset_attr as of ABI 4; the kernel reads only the size it is given.
struct rulesetAttributes {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
};

// The open flags that write, create or truncate. O_TMPFILE is its own bit plus O_DIRECTORY; its own
// bit is enough to refuse it.
constexpr std::uint32_t kWritingOpenFlags =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);

// Calls let through whatever their arguments: reading, memory, signals of the process itself,
// the netlink exchange and the process's own identity. Traced with strace on every end-to-end
// machine and every nodestamp-inspect command, the programs make only read, openat, newfstatat,
// close, getdents64, readlink, getcwd, brk, mmap, munmap, ioctl (TCGETS), socket, sendto, recvfrom,
// write and exit_group once confined. The others are a margin: calls that a different kernel, a
// failure path (abort) or a C library version may make in their place (stat for newfstatat,
// getdents for getdents64, ...), so that they do not turn into failed signals.
constexpr std::array kAllowedCalls = {
    // Files, read only (an open descriptor's mode was checked when it was opened).
    __NR_read,
    __NR_readv,
    __NR_pread64,
    __NR_preadv,
    __NR_lseek,
    __NR_close,
    __NR_fstat,
    __NR_newfstatat,
    __NR_stat,
    __NR_lstat,
    __NR_statx,
    __NR_getdents64,
    __NR_getdents,
    __NR_readlink,
    __NR_readlinkat,
    __NR_access,
    __NR_faccessat,
    __NR_faccessat2,
    __NR_getcwd,
    __NR_fcntl,
    __NR_fstatfs,
    __NR_statfs,
    // Writing to descriptors the process already has: the answer and the messages.
    __NR_write,
    __NR_writev,
    // Memory.
    __NR_mmap,
    __NR_munmap,
    __NR_mremap,
    __NR_mprotect,
    __NR_brk,
    __NR_madvise,
    // A new thread's set-up and end (the thread itself is checked by the clone rule).
    __NR_set_robust_list,
    __NR_rseq,
    __NR_sched_yield,
    // Signals, threads' locks, time, randomness.
    __NR_rt_sigaction,
    __NR_rt_sigprocmask,
    __NR_rt_sigreturn,
    __NR_sigaltstack,
    __NR_futex,
    __NR_restart_syscall,
    __NR_clock_gettime,
    __NR_clock_getres,
    __NR_gettimeofday,
    __NR_time,
    __NR_getrandom,
    // Identity of the process and the machine.
    __NR_getpid,
    __NR_gettid,
    __NR_getppid,
    __NR_getuid,
    __NR_geteuid,
    __NR_getgid,
    __NR_getegid,
    __NR_uname,
    __NR_sched_getaffinity,
    // The route netlink exchange, on the socket that the checked socket() call made.
    __NR_bind,
    __NR_getsockname,
    __NR_sendto,
    __NR_sendmsg,
    __NR_recvfrom,
    __NR_recvmsg,
    // The end.
    __NR_exit,
    __NR_exit_group,
};

// clone flags that would make a namespace.
constexpr std::uint32_t kNewNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                         CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
                                         CLONE_NEWNET | CLONE_NEWTIME;

using program = std::vector<sock_filter>;

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr std::uint32_t kNoSuchCall = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

// Offset of the low 32 bits of argument i (x86-64 is little-endian).
constexpr std::uint32_t argument(int i) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i);
}

constexpr sock_filter load(std::uint32_t offset) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}
constexpr sock_filter ret(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
constexpr sock_filter jumpIfEqual(std::uint32_t value, std::uint8_t if_true,
                                  std::uint8_t if_false) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, if_true, if_false);
}

// A block: allow when the low 32 bits of argument i equal value, else deny.
constexpr program argumentEquals(int i, std::uint32_t value) {
  return {load(argument(i)), jumpIfEqual(value, 0, 1), ret(kAllow), ret(kDeny)};
}

// A block: deny when the open flags in argument i hold a writing flag, else allow.
constexpr program readOnlyOpen(int i) {
  return {load(argument(i)), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWritingOpenFlags, 0, 1),
          ret(kDeny), ret(kAllow)};
}

// One call the filter lets through and the block that decides on it; the block ends every path
// with a return.
struct rule {
  std::uint32_t nr;
  program block;
};

// The decision tree over rules[first, last), sorted by call number, with the number in the
// accumulator: a binary search, so that any call is decided after a handful of comparisons. The
// kernel runs the filter once per call and, when installing it, once for every call number to
// learn which are always allowed, so the depth of the tree, not its size, is what costs. A call
// that matches no rule is denied. Empty when a jump would be longer than classic BPF allows.
constexpr program decisionTree(const std::vector<rule>& rules, std::size_t first,
                               std::size_t last) {
  if (last - first == 1) {
    program leaf = {jumpIfEqual(rules[first].nr, 1, 0), ret(kDeny)};
    leaf.insert(leaf.end(), rules[first].block.begin(), rules[first].block.end());
    return leaf;
  }
  const std::size_t middle = first + (last - first) / 2;
  const program below = decisionTree(rules, first, middle);
  const program above = decisionTree(rules, middle, last);
  if (below.empty() || above.empty() || below.size() > 255) return {};
  program tree = {BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, rules[middle].nr,
                           static_cast<std::uint8_t>(below.size()), 0)};
  tree.insert(tree.end(), below.begin(), below.end());
  tree.insert(tree.end(), above.begin(), above.end());
  return tree;
}

// Stands for the process's own identifier in the filter until it is known at run time.
constexpr std::uint32_t kSelf = 0xffffffff;

// The whole filter, with kSelf where the process identifier goes; empty when it cannot be built.
constexpr program buildFilter() {
  std::vector<rule> rules;
  for (const long nr : kAllowedCalls)
    rules.push_back({static_cast<std::uint32_t>(nr), {ret(kAllow)}});
  rules.push_back({__NR_open, readOnlyOpen(1)});
  rules.push_back({__NR_openat, readOnlyOpen(2)});
  // openat2 keeps its flags in a structure the filter cannot read. "Not implemented" makes a
  // caller fall back to openat, whose flags it can.
  rules.push_back({__NR_openat2, {ret(kNoSuchCall)}});
  // socket(AF_NETLINK, type, NETLINK_ROUTE) only.
  rules.push_back({__NR_socket,
                   {load(argument(0)), jumpIfEqual(AF_NETLINK, 0, 3), load(argument(2)),
                    jumpIfEqual(NETLINK_ROUTE, 0, 1), ret(kAllow), ret(kDeny)}});
  // Signals to the process itself only: abort() raises SIGABRT with tgkill.
  rules.push_back({__NR_kill, argumentEquals(0, kSelf)});
  rules.push_back({__NR_tgkill, argumentEquals(0, kSelf)});
  // Threads (nodestamp-inspect's match and clones work in parallel), never a new process or
  // namespace. clone3 keeps its flags in a structure the filter cannot read; "not implemented"
  // makes the C library fall back to clone, whose flags it can.
  rules.push_back({__NR_clone3, {ret(kNoSuchCall)}});
  rules.push_back(
      {__NR_clone,
       {load(argument(0)), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kNewNamespaces, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1), ret(kAllow), ret(kDeny)}});
  // The C library asks whether standard output is a terminal; no other request.
  rules.push_back({__NR_ioctl, argumentEquals(1, TCGETS)});
  std::sort(rules.begin(), rules.end(), [](const rule& a, const rule& b) { return a.nr < b.nr; });
  // A call listed twice would make a branch of the tree unreachable.
  if (std::adjacent_find(rules.begin(), rules.end(), [](const rule& a, const rule& b) {
        return a.nr == b.nr;
      }) != rules.end()) {
    return {};
  }

  const program tree = decisionTree(rules, 0, rules.size());
  if (tree.empty()) return {};
  program filter = {
      load(offsetof(seccomp_data, arch)),
      jumpIfEqual(AUDIT_ARCH_X86_64, 1, 0),
      ret(kDeny),
      load(offsetof(seccomp_data, nr)),
      // x32 calls arrive with the x86-64 architecture and this bit set in their number.
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
      ret(kDeny),
  };
  filter.insert(filter.end(), tree.begin(), tree.end());
  return filter;
}

// The filter is built when the program is compiled: at run time only the process identifier is
// filled in.
constexpr std::size_t kFilterLength = buildFilter().size();
static_assert(kFilterLength > 0,
              "the seccomp filter lists a call twice or has a jump too long for classic BPF");
constexpr std::array<sock_filter, kFilterLength> kFilter = [] {
  std::array<sock_filter, kFilterLength> filter{};
  const program built = buildFilter();
  std::copy(built.begin(), built.end(), filter.begin());
  return filter;
}();

// Removes CAP_NET_ADMIN from the effective, permitted and inheritable sets; a failure leaves them.
void dropNetworkAdministration() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
  if (::syscall(SYS_capget, &header, data.data()) != 0) return;
  const std::uint32_t bit = 1U << (CAP_NET_ADMIN % 32);
  auto& word = data[CAP_NET_ADMIN / 32];
  if (((word.effective | word.permitted | word.inheritable) & bit) == 0) return;
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  [[maybe_unused]] const long ignored = ::syscall(SYS_capset, &header, data.data());
}

#if defined(__x86_64__)
// valgrind's RUNNING_ON_VALGRIND client request: a no-op rotation sequence that valgrind
// recognises and answers in rdx; natively rdx keeps the default 0.
bool runningOnValgrind() {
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
#else
bool runningOnValgrind() { return false; }
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NODESTAMP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NODESTAMP_SANITIZED 1
#endif

}  // namespace

bool RestrictFilesToReading() {
  const long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0U,
                             std::uint32_t{LANDLOCK_CREATE_RULESET_VERSION});
  if (abi < 1) return false;
  constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
  rulesetAttributes attributes{};
  attributes.handled_access_fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1: bits 0 to 12
  if (abi >= 2) attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) attributes.handled_access_fs |= kAccessFsTruncate;
  if (abi >= 5) attributes.handled_access_fs |= kAccessFsIoctlDev;
  std::size_t size = sizeof attributes.handled_access_fs;
  if (abi >= 4) {
    // No TCP port may be bound or connected to either.
    attributes.handled_access_net = kAccessNetBindTcp | kAccessNetConnectTcp;
    size = sizeof attributes;
  }
  const long ruleset = ::syscall(__NR_landlock_create_ruleset, &attributes, size, 0U);
  if (ruleset < 0) return false;
  bool restricted = false;
  const int root = ::open("/", O_PATH | O_CLOEXEC | O_DIRECTORY);
  if (root >= 0) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = kRead;
    beneath.parent_fd = root;
    if (::syscall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0U) == 0 &&
        ::syscall(__NR_landlock_restrict_self, ruleset, 0U) == 0) {
      restricted = true;
    }
    ::close(root);
  }
  ::close(static_cast<int>(ruleset));
  return restricted;
}

bool InstallSystemCallFilter() {
  std::array<sock_filter, kFilterLength> filter = kFilter;
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (sock_filter& instruction : filter) {
    if (BPF_CLASS(instruction.code) == BPF_JMP && instruction.k == kSelf) instruction.k = self;
  }
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

bool ConfinementUnsupported() {
#if defined(NODESTAMP_SANITIZED)
  constexpr bool kSanitized = true;
#else
  constexpr bool kSanitized = false;
#endif
  return kSanitized || runningOnValgrind();
}

Confinement Confine() {
  Confinement applied;
  if (ConfinementUnsupported()) {
    applied.skipped = true;
    return applied;
  }
  applied.no_new_privileges = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  if (!applied.no_new_privileges) return applied;
  dropNetworkAdministration();
  applied.read_only_files = RestrictFilesToReading();
  applied.system_calls = InstallSystemCallFilter();
  return applied;
}

}  // namespace nodestamp::confine
