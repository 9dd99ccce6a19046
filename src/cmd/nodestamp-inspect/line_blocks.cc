/*
 * Feeds input to a callback in blocks that end at a line feed, passing the number of each block's
 * first line. A partial last line is carried into the next read. Terminals, pipes and sockets are
 * read with read(2), so a block goes out as soon as its bytes arrive. Other inputs use fread until
 * a short read. A read error, a failing callback, or more than max_line bytes held with no line
 * feed stops the loop.
 */
#include "cmd/nodestamp-inspect/line_blocks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace nodestamp::inspectcmd {
namespace {

// The lines of a block as a reader splits them at line feeds: a last line without its line feed
// counts, an empty rest after the last line feed does not.
std::size_t LinesOf(std::string_view block) {
  const auto feeds = static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
  // For example "a\nb" gives one line feed plus one, so 2; "a\nb\n" gives 2; and "" gives 0.
  return feeds + (block.empty() || block.ends_with('\n') ? 0 : 1);
}

}  // namespace

Result<void> ForEachLineBlock(std::FILE* in, std::size_t block_size, std::size_t max_line,
                              const LineBlockReader& take) {
  const int fd = fileno(in);
  struct stat status {};
  const bool streamed =
      fd >= 0 && (isatty(fd) == 1 || (fstat(fd, &status) == 0 &&
                                      (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))));
  std::string buffer;
  std::size_t carry = 0;
  std::size_t line = 1;  // number of the next line
  for (bool end = false; !end;) {
    // Carried bytes stay at the front, and the next read appends up to block_size after them.
    buffer.resize(carry + block_size);
    std::size_t got = 0;
    if (streamed) {
      ssize_t n = 0;
      do {
        n = read(fd, buffer.data() + carry, block_size);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return Fail(std::string("read standard input: ") + std::strerror(errno));
      got = static_cast<std::size_t>(n);
      // For a stream only a zero-byte read marks the end; a short read means only that less has
      // arrived.
      end = got == 0;
    } else {
      got = std::fread(buffer.data() + carry, 1, block_size, in);
      if (std::ferror(in)) return Fail("read standard input: read error");
      // A short fread that is not an error means end of file.
      end = got < block_size;
    }
    const std::size_t have = carry + got;
    std::size_t take_bytes = have;
    if (!end) {
      // For example, holding "ab\ncd" finds the line feed at index 2, takes 3 bytes and carries
      // "cd".
      const std::size_t newline = std::string_view(buffer.data(), have).rfind('\n');
      if (newline == std::string_view::npos) {
        if (have > max_line) {
          return Fail("standard input:" + std::to_string(line) + ": line longer than 1 MiB");
        }
        carry = have;
        // With no line feed yet, the buffer grows by block_size each round until one arrives or
        // max_line is exceeded.
        continue;
      }
      take_bytes = newline + 1;
    }
    // At the end the whole rest is taken, including a last line without a line feed.
    const std::string_view block(buffer.data(), take_bytes);
    if (auto taken = take(block, line, streamed); !taken) return taken;
    line += LinesOf(block);
    carry = have - take_bytes;
    // The unfinished tail moves to the front for the next read.
    std::memmove(buffer.data(), buffer.data() + take_bytes, carry);
  }
  return {};
}

}  // namespace nodestamp::inspectcmd
