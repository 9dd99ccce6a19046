// The 64-bit Arm call numbers of the filter. An aarch64 build takes them from its own
// <asm/unistd.h>; every other build from the kernel's generic table, which is what arm64's header
// includes after choosing these options, so that any host can test the filter. The generic table
// has no open, stat, lstat, readlink, access, getdents or time: only their *at and 64 forms.
#if defined(__aarch64__)
#include <asm/unistd.h>
#else
#define __ARCH_WANT_RENAMEAT
#define __ARCH_WANT_NEW_STAT
#define __ARCH_WANT_SET_GET_RLIMIT
#define __ARCH_WANT_TIME32_SYSCALLS
#define __ARCH_WANT_SYS_CLONE3
#define __ARCH_WANT_MEMFD_SECRET
#include <asm-generic/unistd.h>
#endif
#include <linux/audit.h>

#include "infrastructure/confine/system_call_filter.h"

namespace nodestamp::confine {
namespace {

// The x86-64 list (see system_call_filter_x86_64.cc) less the calls the generic table lacks.
constexpr long kAllowedCalls[] = {
    // Files, read only (an open descriptor's mode was checked when it was opened).
    __NR_read,
    __NR_readv,
    __NR_pread64,
    __NR_preadv,
    __NR_lseek,
    __NR_close,
    __NR_fstat,
    __NR_newfstatat,
    __NR_statx,
    __NR_getdents64,
    __NR_readlinkat,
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

constexpr systemCallTable kCalls{
    .audit_arch = AUDIT_ARCH_AARCH64,
    .foreign_abi_bit = 0,
    .allowed = kAllowedCalls,
    .open = systemCallTable::kNoCall,
    .openat = __NR_openat,
    .openat2 = __NR_openat2,
    .socket = __NR_socket,
    .kill = __NR_kill,
    .tgkill = __NR_tgkill,
    .clone = __NR_clone,
    .clone3 = __NR_clone3,
    .ioctl = __NR_ioctl,
};

constexpr auto kFilter = CompiledFilter<kCalls>();

}  // namespace

std::span<const sock_filter> AArch64Filter() { return kFilter; }
const systemCallTable& AArch64Calls() { return kCalls; }
#if defined(__aarch64__)
std::span<const sock_filter> NativeFilter() { return kFilter; }
#endif

}  // namespace nodestamp::confine
