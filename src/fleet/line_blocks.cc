// Each block is read into the buffer after the last one's, behind the unfinished line that the
// last one left, so that the blocks before it stay as they are for as many reads as there are
// other buffers. A file is read by fread in full blocks; a pipe, a socket or a terminal read at
// once goes by read(2), which returns what the writer has written so far.
#include "fleet/line_blocks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fleet/line.h"

namespace nodestamp::fleet {

LineBlocks::LineBlocks(std::FILE* in, std::string_view source, const LineBlockOptions& options)
    : in_(in),
      source_(source),
      options_(options),
      buffers_(std::max<std::size_t>(options.buffers, 1)) {
  const int fd = fileno(in);
  struct stat status {};
  streamed_ = options.at_once && fd >= 0 &&
              (isatty(fd) == 1 ||
               (fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))));
}

Result<LineBlock> LineBlocks::Next() {
  // Every block but the last ends with a line feed.
  first_line_ += static_cast<std::size_t>(std::count(handed_.begin(), handed_.end(), '\n'));
  handed_ = {};
  std::string& buffer = buffers_[next_];
  const std::size_t block_size = options_.block_size;
  if (buffer.size() < rest_size_ + block_size) buffer.resize(rest_size_ + block_size);
  std::memmove(buffer.data(), buffers_[rest_buffer_].data() + rest_at_, rest_size_);
  std::size_t have = rest_size_;
  while (true) {
    if (buffer.size() < have + block_size) buffer.resize(have + block_size);
    std::size_t got = 0;
    bool end = false;
    errno = 0;
    if (streamed_) {
      ssize_t n = 0;
      do {
        n = read(fileno(in_), buffer.data() + have, block_size);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return Fail("read " + source_ + ": " + std::strerror(errno));
      got = static_cast<std::size_t>(n);
      end = got == 0;
    } else {
      got = std::fread(buffer.data() + have, 1, block_size, in_);
      if (std::ferror(in_)) {
        return Fail("read " + source_ + ": " + (errno != 0 ? std::strerror(errno) : "read error"));
      }
      end = got < block_size;
    }
    have += got;
    const std::string_view held(buffer.data(), have);
    if (end) {
      rest_size_ = 0;
      return LineBlock{held, first_line_, true};
    }
    // What was held before this read has no line feed: only the bytes just read are searched.
    std::size_t newline = held.substr(have - got).rfind('\n');
    if (newline != std::string_view::npos) newline += have - got;
    if (newline == std::string_view::npos) {
      if (have > kMaxLine) {
        return Fail(source_ + ":" + std::to_string(first_line_) + ": " + std::string(kLineTooLong));
      }
      continue;
    }
    rest_buffer_ = next_;
    rest_at_ = newline + 1;
    rest_size_ = have - rest_at_;
    next_ = (next_ + 1) % buffers_.size();
    handed_ = held.substr(0, rest_at_);
    return LineBlock{handed_, first_line_, false};
  }
}

}  // namespace nodestamp::fleet
