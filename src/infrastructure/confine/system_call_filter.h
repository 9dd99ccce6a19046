// The seccomp filter's policy, written once, and the compiled filter of each architecture.
//
// The policy is a classic BPF program: it checks that the call comes from the architecture's own
// ABI (any other audit code, and on x86-64 an x32 number, is refused), lets through a fixed list
// of calls, inspects the arguments of the few calls that could write (open and openat flags,
// socket's family and protocol, the target of kill and tgkill, clone's flags, ioctl's request)
// and makes every other call fail with EPERM. A refused call therefore costs the caller an error
// it already handles (a signal whose source cannot be read is unavailable or failed), never a
// crash on a kernel or a code path that makes a call the list misses.
//
// Each architecture supplies its call numbers from its own system headers, in the file named for
// it; the filters are built when the program is compiled. The open flags, clone flags, socket
// family and the TCGETS request the policy checks have the same values on every architecture
// built for.
#pragma once

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nodestamp::confine {

// One architecture's part of the filter: its audit code and the numbers of the calls the policy
// names. A call the architecture does not have is kNoCall.
struct systemCallTable {
  static constexpr long kNoCall = -1;
  std::uint32_t audit_arch = 0;
  // Calls numbered at or above this bit share the audit code but belong to another ABI (x32 on
  // x86-64); 0 when the architecture has none.
  std::uint32_t foreign_abi_bit = 0;
  // Calls let through whatever their arguments.
  std::span<const long> allowed;
  long open = kNoCall;
  long openat = kNoCall;
  long openat2 = kNoCall;
  long socket = kNoCall;
  long kill = kNoCall;
  long tgkill = kNoCall;
  long clone = kNoCall;
  long clone3 = kNoCall;
  long ioctl = kNoCall;
};

// Stands for the process's own identifier in the filter until it is known at run time.
inline constexpr std::uint32_t kSelf = 0xffffffff;

inline constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
inline constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
inline constexpr std::uint32_t kNoSuchCall = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

// The open flags that write, create or truncate. O_TMPFILE is its own bit plus O_DIRECTORY; its own
// bit is enough to refuse it.
inline constexpr std::uint32_t kWritingOpenFlags =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);

// clone flags that would make a namespace.
inline constexpr std::uint32_t kNewNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                                CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
                                                CLONE_NEWNET | CLONE_NEWTIME;

namespace filter_internal {

using program = std::vector<sock_filter>;

// Offset of the low 32 bits of argument i (both architectures run little-endian).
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

}  // namespace filter_internal

// The whole filter for one architecture, with kSelf where the process identifier goes; empty when
// it cannot be built (a call listed twice, a call the policy needs missing, a jump too long).
constexpr std::vector<sock_filter> BuildFilter(const systemCallTable& calls) {
  using namespace filter_internal;
  constexpr auto kNoCall = systemCallTable::kNoCall;
  std::vector<rule> rules;
  for (const long nr : calls.allowed)
    rules.push_back({static_cast<std::uint32_t>(nr), {ret(kAllow)}});
  // Architectures newer than open() have openat alone.
  if (calls.open != kNoCall)
    rules.push_back({static_cast<std::uint32_t>(calls.open), readOnlyOpen(1)});
  const struct {
    long nr;
    program block;
  } checked[] = {
      {calls.openat, readOnlyOpen(2)},
      // openat2 keeps its flags in a structure the filter cannot read. "Not implemented" makes a
      // caller fall back to openat, whose flags it can.
      {calls.openat2, {ret(kNoSuchCall)}},
      // socket(AF_NETLINK, type, NETLINK_ROUTE) only.
      {calls.socket,
       {load(argument(0)), jumpIfEqual(AF_NETLINK, 0, 3), load(argument(2)),
        jumpIfEqual(NETLINK_ROUTE, 0, 1), ret(kAllow), ret(kDeny)}},
      // Signals to the process itself only: abort() raises SIGABRT with tgkill.
      {calls.kill, argumentEquals(0, kSelf)},
      {calls.tgkill, argumentEquals(0, kSelf)},
      // Threads (nodestamp-inspect's match and clones work in parallel), never a new process or
      // namespace. clone3 keeps its flags in a structure the filter cannot read; "not
      // implemented" makes the C library fall back to clone, whose flags it can.
      {calls.clone3, {ret(kNoSuchCall)}},
      {calls.clone,
       {load(argument(0)), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kNewNamespaces, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1), ret(kAllow), ret(kDeny)}},
      // The C library asks whether standard output is a terminal; no other request.
      {calls.ioctl, argumentEquals(1, TCGETS)},
  };
  for (const auto& c : checked) {
    if (c.nr == kNoCall) return {};
    rules.push_back({static_cast<std::uint32_t>(c.nr), c.block});
  }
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
      jumpIfEqual(calls.audit_arch, 1, 0),
      ret(kDeny),
      load(offsetof(seccomp_data, nr)),
  };
  if (calls.foreign_abi_bit != 0) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, calls.foreign_abi_bit, 0, 1));
    filter.push_back(ret(kDeny));
  }
  filter.insert(filter.end(), tree.begin(), tree.end());
  return filter;
}

// The filter of calls built into an array when the program is compiled.
template <const systemCallTable& kCalls>
constexpr auto CompiledFilter() {
  constexpr std::size_t kLength = BuildFilter(kCalls).size();
  static_assert(kLength > 0,
                "the seccomp filter lists a call twice, misses one or has a jump too long");
  std::array<sock_filter, kLength> filter{};
  const std::vector<sock_filter> built = BuildFilter(kCalls);
  std::copy(built.begin(), built.end(), filter.begin());
  return filter;
}

// The filter of the architecture this program is built for.
std::span<const sock_filter> NativeFilter();

// The 64-bit Arm filter and call table; in every build, so that any host can test them.
std::span<const sock_filter> AArch64Filter();
const systemCallTable& AArch64Calls();

// The x86-64 filter and call table; in x86-64 builds only (the other targets' headers have no
// x86-64 numbers).
std::span<const sock_filter> X8664Filter();
const systemCallTable& X8664Calls();

}  // namespace nodestamp::confine
