#include "infrastructure/codec/cbor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nodestamp::codec {
namespace {

// From rfc8949 Appendix A: heads of unsigned integers, arrays, maps and byte strings.
TEST(CborTest, ShortestHeads) {
  struct Case {
    std::uint8_t major;
    std::uint64_t argument;
    std::vector<std::uint8_t> want;
  };
  const std::vector<Case> cases = {
      {kMajorUnsigned, 0, {0x00}},
      {kMajorUnsigned, 1, {0x01}},
      {kMajorUnsigned, 10, {0x0A}},
      {kMajorUnsigned, 23, {0x17}},
      {kMajorUnsigned, 24, {0x18, 0x18}},
      {kMajorUnsigned, 25, {0x18, 0x19}},
      {kMajorUnsigned, 100, {0x18, 0x64}},
      {kMajorUnsigned, 1000, {0x19, 0x03, 0xE8}},
      {kMajorUnsigned, 1000000, {0x1A, 0x00, 0x0F, 0x42, 0x40}},
      {kMajorUnsigned, 1000000000000, {0x1B, 0x00, 0x00, 0x00, 0xE8, 0xD4, 0xA5, 0x10, 0x00}},
      {kMajorUnsigned,
       18446744073709551615u,
       {0x1B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kMajorArray, 0, {0x80}},
      {kMajorArray, 3, {0x83}},
      {kMajorArray, 25, {0x98, 0x19}},
      {kMajorMap, 0, {0xA0}},
      {kMajorBytes, 0, {0x40}},
      {kMajorBytes, 4, {0x44}},
      // Boundaries of each head width.
      {kMajorArray, 255, {0x98, 0xFF}},
      {kMajorArray, 256, {0x99, 0x01, 0x00}},
      {kMajorArray, 65535, {0x99, 0xFF, 0xFF}},
      {kMajorArray, 65536, {0x9A, 0x00, 0x01, 0x00, 0x00}},
      {kMajorArray, 4294967295u, {0x9A, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kMajorArray, 4294967296u, {0x9B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    cborAppendHead(out, c.major, c.argument);
    EXPECT_EQ(out, c.want) << "major " << int{c.major} << " argument " << c.argument;
  }
}

// Codes outside the fingerprint's ranges still get their shortest heads, so the writer stays
// canonical for any record it is handed.
TEST(CborTest, MarshalWritesLargeCodesInTwoBytes) {
  cborRoot root{200, 24, 0, {cborSignal{255, 30, {}}}};
  const std::vector<std::uint8_t> want = {0xA4, 0x00, 0x18, 0xC8, 0x01, 0x18, 0x18, 0x02, 0x00,
                                          0x03, 0x81, 0x83, 0x18, 0xFF, 0x18, 0x1E, 0x80};
  EXPECT_EQ(cborWriter{}.Marshal(root), want);
}

}  // namespace
}  // namespace nodestamp::codec
