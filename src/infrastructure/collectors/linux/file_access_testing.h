// Test support: a fixture file tree built in a fresh temporary directory and removed afterwards,
// and a way to run a check as an unprivileged user.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nodestamp::linuxhost::testing {

// A directory tree under /tmp. Paths given to it are relative to its root and start with "/", like
// the absolute paths the collector reads under that root.
class fixtureTree {
 public:
  fixtureTree() {
    char pattern[] = "/tmp/nodestamp-fixture-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Readable by everyone, so that checks run as an unprivileged user reach the files inside.
    ::chmod(root_.c_str(), 0755);
  }
  fixtureTree(const fixtureTree&) = delete;
  fixtureTree& operator=(const fixtureTree&) = delete;
  ~fixtureTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + std::string(relative); }

  void mkdir(std::string_view relative) const {
    std::filesystem::create_directories(path(relative));
  }

  void write(std::string_view relative, std::string_view content) const {
    const std::filesystem::path file = path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  // A symbolic link at relative whose content is target, exactly as given.
  void link(std::string_view relative, std::string_view target) const {
    const std::filesystem::path file = path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink(std::string(target), file);
  }

  void fifo(std::string_view relative) const {
    const std::filesystem::path file = path(relative);
    std::filesystem::create_directories(file.parent_path());
    ::mkfifo(file.c_str(), 0644);
  }

  void chmod(std::string_view relative, mode_t mode) const {
    ::chmod(path(relative).c_str(), mode);
  }

 private:
  std::string root_;
};

inline constexpr uid_t kNobody = 65534;

// Runs check in a child process and returns its result (0 to 255). When the test runs as root,
// which may read every file, the child first becomes the unprivileged user nobody; -1 means the
// child could not be run or did not end normally.
inline int runUnprivileged(const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(255);
      }
    }
    ::_exit(check() & 0xFF);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace nodestamp::linuxhost::testing
