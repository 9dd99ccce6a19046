#include "fleet/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

namespace nodestamp::fleet {
namespace {

TEST(PoolTest, DoesEveryPieceOnceOnAnyNumberOfThreads) {
  for (const unsigned threads : {1u, 2u, 7u}) {
    std::vector<std::atomic<int>> done(100);
    ASSERT_TRUE(Parallel(done.size(), threads, [&](std::size_t i) { ++done[i]; }).has_value());
    for (const auto& d : done) EXPECT_EQ(d.load(), 1) << threads;
  }
}

// A failure in a worker (memory exhausted, say) is the call's error, never the end of the process.
TEST(PoolTest, AFailureInAThreadBecomesTheError) {
  const struct {
    const char* what;
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"allocation", [] { throw std::bad_alloc(); }, "out of memory"},
      {"other", [] { throw std::runtime_error("broken piece"); }, "broken piece"},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {1u, 3u}) {
      std::atomic<int> started{0};
      const auto result = Parallel(1000, threads, [&](std::size_t i) {
        ++started;
        if (i == 5) c.fail();
      });
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error().message(), c.message) << c.what;
      // On one thread the order is fixed: nothing after the failing piece begins.
      if (threads == 1) {
        EXPECT_EQ(started.load(), 6) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace nodestamp::fleet
