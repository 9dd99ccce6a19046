// How the inventory code runs work on several threads: numbered pieces of work taken in turn by up
// to a given number of threads, with any failure in a thread brought back as an error.
#pragma once

#include <cstddef>
#include <functional>

#include "domain/error.h"

namespace nodestamp::fleet {

// The threads to use for wanted threads: wanted itself, or one per core for 0.
unsigned ThreadCount(unsigned wanted);

// Runs work(0) .. work(count - 1) on up to threads threads (the caller's among them) and waits
// for all. An exception thrown by work (memory exhausted, say) stops the pieces not yet begun and
// becomes the error; it never ends the process.
[[nodiscard]] Result<void> Parallel(std::size_t count, unsigned threads,
                                    const std::function<void(std::size_t)>& work);

}  // namespace nodestamp::fleet
