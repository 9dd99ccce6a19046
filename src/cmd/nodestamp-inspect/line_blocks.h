// Standard input read by blocks of whole lines, for a command that answers line by line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string_view>

#include "domain/error.h"

namespace nodestamp::inspectcmd {

// Called with a block of whole lines (the last line of the input may lack its line feed), the
// number of its first line, and whether in is a pipe, a socket or a terminal; an error ends the
// reading and is returned as it is.
using LineBlockReader =
    std::function<Result<void>(std::string_view block, std::size_t first_line, bool streamed)>;

// Reads in to its end by blocks of at most block_size bytes and hands each block's whole lines to
// take. From a pipe, a socket or a terminal each read's complete lines are handed on at once, so
// a program that writes one line and waits for its answer gets it; from a file, by full blocks.
// A line longer than max_line is an error, "standard input:N: line longer than 1 MiB".
[[nodiscard]] Result<void> ForEachLineBlock(std::FILE* in, std::size_t block_size,
                                            std::size_t max_line, const LineBlockReader& take);

}  // namespace nodestamp::inspectcmd
