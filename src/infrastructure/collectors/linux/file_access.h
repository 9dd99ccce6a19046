// Plain POSIX access to the files the Linux collector reads: whole-file reads that tell "not there"
// and "not permitted" apart from other failures, a bounded line reader, sorted directory listings
// and path resolution. Every read is bounded and none blocks, so a FIFO, a device node or a huge
// file planted where an identifier is expected cannot stall the run or exhaust its memory.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.h"

namespace nodestamp::linuxhost {

// Owns one file descriptor (a file or a socket) and closes it on every way out; a failure to
// close is ignored.
class fileDescriptor {
 public:
  explicit fileDescriptor(int fd) : fd_(fd) {}
  fileDescriptor(const fileDescriptor&) = delete;
  fileDescriptor& operator=(const fileDescriptor&) = delete;
  ~fileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class ReadStatus {
  Okay,
  NotFound,    // ENOENT
  Denied,      // EACCES, EPERM
  OtherError,  // anything else: EIO, EISDIR, not a regular file, over the size bound, ...
};

struct FileContent {
  ReadStatus Status = ReadStatus::OtherError;
  std::string Data;  // the whole file when Status is Okay, empty otherwise
};

// The largest file read whole. Kernel attributes hold at most a page; the other sources (a machine
// identifier, a TPM key blob) are far smaller than this.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

// The longest line the line reader accepts, its line feed not counted: the reader's buffer holds
// 64 KiB.
inline constexpr std::size_t kMaxLineBytes = 65535;

// Reads the whole file at path. Only regular files are read (sysfs and procfs attributes are
// regular files); a directory, FIFO, socket or device node gives OtherError, and so does a file of
// more than limit bytes. The file is opened without blocking and closed before returning.
FileContent readWholeFile(const std::string& path, std::size_t limit = kMaxFileBytes);

// Calls visit with each line of the regular file at path, without its line feed; a last line
// without a line feed counts too. visit returns false to stop early. Fails when the file cannot
// be opened or read, or at the first line longer than kMaxLineBytes. The one handle is closed on
// every path.
[[nodiscard]] Result<void> readLines(const std::string& path,
                                     const std::function<bool(std::string_view line)>& visit);

// The entry names of a directory, "." and ".." left out, in ascending byte order; nullopt when
// the directory cannot be listed.
std::optional<std::vector<std::string>> listDirectory(const std::string& path);

// The path with every symbolic link followed; nullopt when the path or a link target on the way
// does not exist.
std::optional<std::string> resolvePath(const std::string& path);

// True when querying the path succeeds (symbolic links followed).
bool pathExists(const std::string& path);

// The text after the final "/" (the whole text when there is none).
std::string_view lastElement(std::string_view path);

// The path without its last element and without the "/" before it.
std::string_view parentPath(std::string_view path);

}  // namespace nodestamp::linuxhost
