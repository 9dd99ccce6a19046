/*
 * Checks that Error::Wrap puts the context and ": " in front of the inner message and keeps the
 * inner error as its cause through two levels. It also checks that copies share that cause.
 */
#include "domain/error.h"

#include <gtest/gtest.h>

namespace nodestamp {
namespace {

TEST(ErrorTest, WrapPutsContextInFrontAndKeepsCause) {
  const Error inner("duplicate signal type: 1");
  const Error outer = Error::Wrap("build fingerprint", inner);
  EXPECT_EQ(outer.message(), "build fingerprint: duplicate signal type: 1");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "duplicate signal type: 1");
  EXPECT_EQ(outer.cause()->cause(), nullptr);

  const Error twice = Error::Wrap("outer", outer);
  EXPECT_EQ(twice.message(), "outer: build fingerprint: duplicate signal type: 1");
  EXPECT_EQ(twice.cause()->cause()->message(), "duplicate signal type: 1");
}

TEST(ErrorTest, CopiesShareTheCause) {
  const Error outer = Error::Wrap("encode fingerprint", Error("encoded payload too large: 4098"));
  // Copying shares the cause pointer, so the copy still reaches the inner message.
  const Error copy = outer;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.message(), outer.message());
  ASSERT_NE(copy.cause(), nullptr);
  EXPECT_EQ(copy.cause()->message(), "encoded payload too large: 4098");
}

}  // namespace
}  // namespace nodestamp
