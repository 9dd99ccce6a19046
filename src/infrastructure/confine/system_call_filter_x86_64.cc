// The x86-64 call numbers of the filter, from x86-64's own <asm/unistd.h>. Built for x86-64
// targets only, where it is also the filter the programs install.
#include <asm/unistd.h>
#include <linux/audit.h>

#include "infrastructure/confine/system_call_filter.h"

#if !defined(__x86_64__)
#error "system_call_filter_x86_64.cc is built for x86-64 targets only"
#endif

namespace nodestamp::confine {
namespace {

// Traced with strace on every end-to-end machine and every nodestamp-inspect command, the
// programs make only read, openat, newfstatat, close, getdents64, readlink, getcwd, brk, mmap,
// munmap, ioctl (TCGETS), socket, sendto, recvfrom, write and exit_group once confined. The others
// are a margin: calls that a different kernel, a failure path (abort) or a C library version may
// make in their place (stat for newfstatat, getdents for getdents64, ...), so that they do not
// turn into failed signals.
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

constexpr systemCallTable kCalls{
    .audit_arch = AUDIT_ARCH_X86_64,
    // x32 calls arrive with the x86-64 audit code and this bit set in their number.
    .foreign_abi_bit = __X32_SYSCALL_BIT,
    .allowed = kAllowedCalls,
    .open = __NR_open,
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

std::span<const sock_filter> X8664Filter() { return kFilter; }
const systemCallTable& X8664Calls() { return kCalls; }
std::span<const sock_filter> NativeFilter() { return kFilter; }

}  // namespace nodestamp::confine
