/*
 * Runs numbered pieces of work on several threads, the caller's among them, that each take the
 * next index from one shared atomic counter. The first exception's message is kept under a lock
 * and returned as the error.
 */
#include "fleet/pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace nodestamp::fleet {

unsigned ThreadCount(unsigned wanted) {
  if (wanted != 0) return wanted;
  return std::max(1u, std::thread::hardware_concurrency());
}

Result<void> Parallel(std::size_t count, unsigned threads,
                      const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::string failure;
  bool failed = false;
  const auto run = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    } catch (const std::bad_alloc&) {
      const std::lock_guard lock(failure_lock);
      if (!failed) failure = "out of memory";
      failed = true;
      // Moving the counter to the end stops every thread from taking new pieces, though pieces
      // already begun still finish.
      next = count;
    } catch (const std::exception& e) {
      const std::lock_guard lock(failure_lock);
      if (!failed) failure = e.what();
      failed = true;
      next = count;
    }
  };
  const std::size_t n = std::min<std::size_t>(std::max(1u, threads), count);
  // Leaving this block joins every started thread, even when starting one throws and the rest is
  // then run here.
  try {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < n; ++t) pool.emplace_back(run);
    run();
  } catch (const std::system_error&) {
    // No thread could be started: what was not done yet is done on this one.
    run();
  }
  if (failed) return Fail(failure);
  return {};
}

}  // namespace nodestamp::fleet
