#include "domain/fingerprint/normalize.h"

#include <gtest/gtest.h>

namespace nodestamp {
namespace {

TEST(NormalizeTest, AsciiSerial) {
  EXPECT_EQ(NormalizeSerial("  abc123xyz \n").value(), "ABC123XYZ");
}

}  // namespace
}  // namespace nodestamp
