// The confinement is three independent layers, each of which the kernel may lack:
//
//  - PR_SET_NO_NEW_PRIVS, which both other layers need without CAP_SYS_ADMIN, and which keeps any
//    program the process could still start from gaining privileges;
//  - Landlock: a ruleset that handles every file system right the kernel knows (writing,
//    truncating, removing, making files, directories, links, device nodes, executing, ioctl on
//    devices) with one rule granting reading files and listing directories beneath "/";
//  - a classic BPF seccomp filter of the architecture the program is built for (its policy and
//    the per-architecture call numbers are in system_call_filter.h and the files named for each
//    architecture), installed for every thread of the process at once.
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
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "infrastructure/confine/system_call_filter.h"
#include "infrastructure/confine/valgrind.h"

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

int InstallSystemCallFilter() {
  const std::span<const sock_filter> native = NativeFilter();
  std::vector<sock_filter> filter(native.begin(), native.end());
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (sock_filter& instruction : filter) {
    if (BPF_CLASS(instruction.code) == BPF_JMP && instruction.k == kSelf) instruction.k = self;
  }
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  // TSYNC puts every thread of the process under the filter, or none: a positive result names a
  // thread that could not be synchronized, and nothing was installed.
  const long installed =
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program);
  if (installed == 0) return 0;
  if (installed > 0) return ESRCH;
  if (errno != ENOSYS) return errno;
  // Kernels before 3.17 have no seccomp() but take the filter through prctl, for the calling
  // thread; Confine() runs before any other thread starts.
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0) return 0;
  return errno;
}

bool ConfinementUnsupported() {
#if defined(NODESTAMP_SANITIZED)
  constexpr bool kSanitized = true;
#else
  constexpr bool kSanitized = false;
#endif
  return kSanitized || RunningOnValgrind();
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
  applied.system_calls_error = InstallSystemCallFilter();
  applied.system_calls = applied.system_calls_error == 0;
  return applied;
}

}  // namespace nodestamp::confine
