// Everything here is a thin layer over open/read/fstat, opendir and realpath: the collector reads a
// few dozen small files per run, so the cost of a run is the cost of these system calls.
#include "infrastructure/collectors/linux/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nodestamp::linuxhost {
namespace {

ReadStatus classify(int error) {
  switch (error) {
    case ENOENT:
      return ReadStatus::NotFound;
    case EACCES:
    case EPERM:
      return ReadStatus::Denied;
    default:
      return ReadStatus::OtherError;
  }
}

// O_NONBLOCK keeps open() from waiting for the writer of a FIFO; the regular-file test below then
// refuses it before any read.
int openForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// 0 when fd is a regular file, otherwise the error to report for it.
int regularFileError(int fd, struct stat& info) {
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  return 0;
}

std::string errorText(std::string_view what, const std::string& path, int error) {
  std::string message(what);
  message.append(" ").append(path).append(": ").append(std::strerror(error));
  return message;
}

}  // namespace

FileContent readWholeFile(const std::string& path, std::size_t limit) {
  const fileDescriptor file(openForReading(path));
  if (file.get() < 0) return {classify(errno), {}};
  struct stat info {};
  if (const int error = regularFileError(file.get(), info); error != 0) {
    return {classify(error), {}};
  }
  // procfs and sysfs report sizes of 0 or 4096 whatever they hold, so the size is only a hint;
  // the bound is enforced on the bytes actually read.
  if (static_cast<std::size_t>(info.st_size) > limit) return {ReadStatus::OtherError, {}};
  constexpr std::size_t kFirstChunk = 4096;
  std::string data;
  data.resize(
      std::min(std::max(static_cast<std::size_t>(info.st_size) + 1, kFirstChunk), limit + 1));
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (used > limit) return {ReadStatus::OtherError, {}};
      data.resize(std::min(data.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(file.get(), data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {classify(errno), {}};
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  return {ReadStatus::Okay, std::move(data)};
}

Result<void> readLines(const std::string& path,
                       const std::function<bool(std::string_view line)>& visit) {
  const fileDescriptor file(openForReading(path));
  if (file.get() < 0) return Fail(errorText("open", path, errno));
  struct stat info {};
  if (const int error = regularFileError(file.get(), info); error != 0) {
    return Fail(errorText("open", path, error));
  }
  // One line of kMaxLineBytes plus its line feed fills the buffer exactly.
  constexpr std::size_t kBufferBytes = kMaxLineBytes + 1;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
  std::size_t begin = 0;
  std::size_t end = 0;
  bool at_end = false;
  for (;;) {
    const char* start = buffer.get() + begin;
    const void* newline = std::memchr(start, '\n', end - begin);
    if (newline != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - start);
      begin += length + 1;
      if (!visit(std::string_view(start, length))) return {};
      continue;
    }
    if (at_end) {
      if (end - begin > kMaxLineBytes) break;
      if (end > begin) visit(std::string_view(start, end - begin));
      return {};
    }
    if (begin > 0) {
      std::memmove(buffer.get(), start, end - begin);
      end -= begin;
      begin = 0;
    }
    if (end == kBufferBytes) break;
    const ssize_t n = ::read(file.get(), buffer.get() + end, kBufferBytes - end);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errorText("read", path, errno));
    }
    if (n == 0) {
      at_end = true;
    } else {
      end += static_cast<std::size_t>(n);
    }
  }
  return Fail("read " + path + ": line longer than " + std::to_string(kMaxLineBytes) + " bytes");
}

std::optional<std::vector<std::string>> listDirectory(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<std::string> names;
  bool failed = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      failed = errno != 0;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(directory);
  if (failed) return std::nullopt;
  // std::string compares as unsigned bytes, which is the order every caller relies on.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> resolvePath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string_view lastElement(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parentPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace nodestamp::linuxhost
