#include "infrastructure/confine/confine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/netlink.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "infrastructure/collectors/linux/file_access_testing.h"

namespace nodestamp::confine {
namespace {

using linuxhost::testing::fixtureTree;

void say(int report, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(report, text.data(), text.size());
}

// Runs body in a child process and returns what it wrote to report: one line per finding, or
// "skip: why". The child's confinement ends with it. The report is a pipe opened before, so it
// also shows that writing to a descriptor the process already had still works: a child that
// cannot write its closing line, or that is killed by a signal, is a finding.
std::string inChild(const std::function<void(int report)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    body(fds[1]);
    say(fds[1], "end");
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return text + "child ended by signal " + std::to_string(WTERMSIG(status));
  if (!text.ends_with("end\n")) return text + "the child could not write its report";
  text.resize(text.size() - 4);
  return text;
}

// Reports unless the call failed with want.
void expectFailure(int report, const std::string& what, long result, int want) {
  const int error = errno;
  if (result >= 0) {
    say(report, what + ": succeeded");
  } else if (error != want) {
    say(report, what + ": " + std::strerror(error) + ", want " + std::strerror(want));
  }
}

// Why the system call filter cannot be installed here, tried in a throw-away child: empty when it
// can. A kernel without seccomp and a user-mode emulator (which refuses to filter its own calls)
// answer ENOSYS or EINVAL; the live checks are skipped there, and the filters themselves are
// proven by system_call_filter_test.cc on any host.
std::string filterRefusal() {
  std::string found = inChild([](int report) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
      say(report, std::string("no new privileges: ") + std::strerror(errno));
      return;
    }
    const int error = InstallSystemCallFilter();
    if (error == ENOSYS || error == EINVAL) say(report, std::strerror(error));
  });
  if (found.ends_with('\n')) found.pop_back();
  return found.empty() ? "" : "the system call filter cannot be installed: " + found;
}

class ConfineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.write("/dir/present", "content\n");
    present_ = tree_.path("/dir/present");
    absent_ = tree_.path("/dir/absent");
  }
  fixtureTree tree_;
  std::string present_;
  std::string absent_;
};

TEST_F(ConfineTest, RefusesWritingCreatingNetworkingAndExecutingWithEPERM) {
  if (ConfinementUnsupported()) GTEST_SKIP() << "sanitizer build or valgrind run";
  if (const std::string refusal = filterRefusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  const std::string found = inChild([&](int report) {
    const Confinement applied = Confine();
    if (!applied.no_new_privileges || !applied.system_calls) {
      say(report, "confinement not installed");
      return;
    }
    const char* present = present_.c_str();
    const char* absent = absent_.c_str();
    const std::string dir = tree_.path("/dir");
    struct {
      std::string what;
      std::function<long()> call;
      int want;
    } cases[] = {
      {"open O_WRONLY", [&] { return ::open(present, O_WRONLY); }, EPERM},
#if defined(SYS_open)  // not in the generic table of 64-bit Arm
      {"open O_RDWR", [&] { return syscall(SYS_open, present, O_RDWR); }, EPERM},
#endif
      {"openat O_RDONLY|O_TRUNC", [&] { return ::openat(AT_FDCWD, present, O_RDONLY | O_TRUNC); },
       EPERM},
      {"openat O_RDONLY|O_APPEND", [&] { return ::open(present, O_RDONLY | O_APPEND); }, EPERM},
      {"creat", [&] { return ::creat(absent, 0600); }, EPERM},
      {"open O_CREAT", [&] { return ::open(absent, O_RDONLY | O_CREAT, 0600); }, EPERM},
      {"open O_TMPFILE", [&] { return ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600); }, EPERM},
      {"openat2", [&] { return syscall(SYS_openat2, AT_FDCWD, present, nullptr, 0); }, ENOSYS},
      {"mkdir", [&] { return ::mkdir(absent, 0700); }, EPERM},
      {"unlink", [&] { return ::unlink(present); }, EPERM},
      {"rename", [&] { return ::rename(present, absent); }, EPERM},
      {"symlink", [&] { return ::symlink(present, absent); }, EPERM},
      {"chmod", [&] { return ::chmod(present, 0777); }, EPERM},
      {"truncate", [&] { return ::truncate(present, 0); }, EPERM},
      {"socket AF_INET", [&] { return ::socket(AF_INET, SOCK_STREAM, 0); }, EPERM},
      {"socket AF_INET6", [&] { return ::socket(AF_INET6, SOCK_DGRAM, 0); }, EPERM},
      {"socket AF_UNIX", [&] { return ::socket(AF_UNIX, SOCK_STREAM, 0); }, EPERM},
      {"socket NETLINK_AUDIT",
       [&] { return ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_AUDIT); }, EPERM},
      {"execve",
       [&] {
         char* const argv[] = {const_cast<char*>("true"), nullptr};
         return ::execve("/bin/true", argv, argv + 1);
       },
       EPERM},
      {"execveat",
       [&] { return syscall(SYS_execveat, AT_FDCWD, "/bin/true", nullptr, nullptr, 0); }, EPERM},
      {"kill the parent", [&] { return ::kill(::getppid(), 0); }, EPERM},
      {"fork",
       [&] {
         const pid_t child = ::fork();
         if (child == 0) ::_exit(0);
         return static_cast<long>(child);
       },
       EPERM},
#if defined(__X32_SYSCALL_BIT)
      {"x32 getpid", [&] { return syscall(__X32_SYSCALL_BIT | SYS_getpid); }, EPERM},
#endif
      {"ptrace", [&] { return syscall(SYS_ptrace, 0, 0, 0, 0); }, EPERM},
    };
    for (const auto& c : cases) {
      errno = 0;
      expectFailure(report, c.what, c.call(), c.want);
    }
    if (::access(absent, F_OK) == 0) say(report, "a file was created");

    // Calls from across the range of call numbers that the filter lets through still work.
    char byte = 0;
    struct {
      std::string what;
      std::function<long()> call;
    } allowed[] = {
        {"read", [&] { return ::read(-1, &byte, 1) < 0 && errno == EBADF ? 0 : -1; }},
        {"pread64", [&] { return ::pread(-1, &byte, 1, 0) < 0 && errno == EBADF ? 0 : -1; }},
        {"getdents64",
         [&] { return syscall(SYS_getdents64, -1, nullptr, 0) < 0 && errno == EBADF ? 0 : -1; }},
        {"newfstatat",
         [&] {
           struct stat info {};
           return ::stat(present, &info);
         }},
        {"getrandom", [&] { return syscall(SYS_getrandom, &byte, 1, 0) == 1 ? 0 : -1; }},
        {"statx",
         [&] {
           return syscall(SYS_statx, AT_FDCWD, present, 0, 0, nullptr) < 0 && errno == EFAULT ? 0
                                                                                              : -1;
         }},
        {"faccessat2", [&] { return syscall(SYS_faccessat2, AT_FDCWD, present, R_OK, 0); }},
        {"ioctl TCGETS",
         [&] { return ::ioctl(-1, TCGETS, nullptr) < 0 && errno == EBADF ? 0 : -1; }},
    };
    for (const auto& c : allowed) {
      errno = 0;
      if (c.call() != 0) say(report, c.what + ": refused: " + std::strerror(errno));
    }

    // Threads still start.
    try {
      int ran = 0;
      std::thread thread([&] { ran = 1; });
      thread.join();
      if (ran != 1) say(report, "a thread did not run");
    } catch (const std::system_error& error) {
      say(report, std::string("cannot start a thread: ") + error.what());
    }

    // Reading, route netlink and signals to itself still work.
    std::ifstream file(present);
    std::string line;
    if (!std::getline(file, line) || line != "content") say(report, "cannot read a file");
    const int netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlink < 0) say(report, std::string("route netlink socket: ") + std::strerror(errno));
    ::close(netlink);
    if (::kill(::getpid(), 0) != 0) say(report, "cannot signal itself");

    // Without CAP_NET_ADMIN the route netlink socket cannot change a link or an address.
    std::ifstream status("/proc/self/status");
    for (std::string field; std::getline(status, field);) {
      if (field.starts_with("CapEff:") &&
          (std::stoull(field.substr(7), nullptr, 16) & (1ULL << CAP_NET_ADMIN)) != 0) {
        say(report, "CAP_NET_ADMIN is still effective");
      }
    }
  });
  EXPECT_EQ(found, "");
}

TEST_F(ConfineTest, LandlockAloneAllowsOnlyReading) {
  const std::string found = inChild([&](int report) {
    // A kernel without Landlock or an emulator answers ENOSYS; a kernel with Landlock turned off
    // at boot, EOPNOTSUPP. Any other refusal is a finding.
    if (::syscall(SYS_landlock_create_ruleset, nullptr, 0U, LANDLOCK_CREATE_RULESET_VERSION) < 1) {
      const int error = errno;
      say(report, error == ENOSYS || error == EOPNOTSUPP
                      ? "skip: " + std::string(std::strerror(error))
                      : std::string("Landlock's version: ") + std::strerror(error));
      return;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !RestrictFilesToReading()) {
      say(report, "the kernel has Landlock, but the restriction failed");
      return;
    }
    const char* present = present_.c_str();
    const char* absent = absent_.c_str();
    expectFailure(report, "open O_WRONLY", ::open(present, O_WRONLY), EACCES);
    expectFailure(report, "open O_CREAT", ::open(absent, O_WRONLY | O_CREAT, 0600), EACCES);
    expectFailure(report, "mkdir", ::mkdir(absent, 0700), EACCES);
    expectFailure(report, "unlink", ::unlink(present), EACCES);
    const int fd = ::open(present, O_RDONLY | O_CLOEXEC);
    if (fd < 0) say(report, "cannot open a file for reading");
    char byte = 0;
    if (::read(fd, &byte, 1) != 1 || byte != 'c') say(report, "cannot read a file");
    ::close(fd);
  });
  if (found.starts_with("skip: ")) {
    GTEST_SKIP() << "no Landlock here: " << found.substr(6, found.size() - 7);
  }
  EXPECT_EQ(found, "");
}

// The shipped program confines itself once its arguments are accepted: seen from outside while it
// waits for standard input.
TEST(ConfinedProgramTest, InspectRunsUnderTheFilterWithoutNewPrivileges) {
  if (ConfinementUnsupported()) GTEST_SKIP() << "sanitizer build or valgrind run";
  if (const std::string refusal = filterRefusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(input[1]);
    ::execl(NODESTAMP_INSPECT_BINARY, "nodestamp-inspect", "decode", "-", nullptr);
    ::_exit(127);
  }
  ::close(input[0]);
  // Once it is blocked reading its input it is confined; poll its status until it says so.
  std::string status;
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream file("/proc/" + std::to_string(child) + "/status");
    status.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (status.find("Seccomp:\t2") != std::string::npos) break;
    ::usleep(10000);
  }
  ::close(input[1]);
  int exit_status = 0;
  ::waitpid(child, &exit_status, 0);
  EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
  EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
  ASSERT_TRUE(WIFEXITED(exit_status));
  EXPECT_EQ(WEXITSTATUS(exit_status), 2);  // an empty input is no fingerprint
}

}  // namespace
}  // namespace nodestamp::confine
