// A stream read by blocks of whole lines: the one reader of inventories and of queries from
// standard input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.h"

namespace nodestamp::fleet {

// Whole lines of a stream; only the stream's last line may lack its line feed.
struct LineBlock {
  std::string_view text;
  std::size_t first_line = 1;  // the number of its first line, from 1
  bool last = false;           // the stream ends with it; the text may then be empty
};

struct LineBlockOptions {
  // The bytes asked of the stream at once.
  std::size_t block_size = std::size_t{8} << 20;
  // From a pipe, a socket or a terminal, hand on each read's complete lines at once, so that a
  // program that writes one line and waits for its answer gets it. Otherwise, and from a file
  // always, a block is as full as the stream allows.
  bool at_once = false;
  // Blocks are read into this many buffers in turn: a block stays as it is while the next
  // buffers - 1 blocks are read, so that a caller may read ahead while it still uses the blocks
  // before.
  std::size_t buffers = 1;
};

class LineBlocks {
 public:
  // source names the stream in messages: "read SOURCE: ...", "SOURCE:N: line longer than 1 MiB".
  LineBlocks(std::FILE* in, std::string_view source, const LineBlockOptions& options = {});

  // Whether blocks come as each read gives them (at_once, from a pipe, a socket or a terminal).
  bool Streamed() const { return streamed_; }

  // The next block, until one is the last. A line still without its line feed when more than
  // 1 MiB of it is held and the stream goes on is an error; a block may still hold a longer line
  // (its line feed or the stream's end came in the same read), so the caller checks every line.
  [[nodiscard]] Result<LineBlock> Next();

 private:
  std::FILE* in_;
  std::string source_;
  LineBlockOptions options_;
  bool streamed_ = false;
  std::vector<std::string> buffers_;
  std::size_t next_ = 0;        // the buffer the next block is read into
  std::string_view handed_;     // the block handed on last
  std::size_t first_line_ = 1;  // of the block handed on last
  // The start of a line that the block handed on last left unfinished: in which buffer, where.
  std::size_t rest_buffer_ = 0;
  std::size_t rest_at_ = 0;
  std::size_t rest_size_ = 0;
};

}  // namespace nodestamp::fleet
