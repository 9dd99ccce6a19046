#include "infrastructure/codec/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

namespace nodestamp::codec {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Bit-at-a-time CRC-32C, the definition itself, to check the tables against.
std::uint32_t BitwiseCrc32c(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78 : 0);
  }
  return ~crc;
}

TEST(Crc32cTest, StandardVectors) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::uint32_t want;
  };
  std::vector<std::uint8_t> ascending(32), descending(32);
  std::iota(ascending.begin(), ascending.end(), 0);
  std::iota(descending.rbegin(), descending.rend(), 0);
  // From rfc3720 section B.4; the RFC lists each CRC as the bytes sent, least significant first.
  const std::vector<Case> cases = {
      {"32 bytes of zeros", std::vector<std::uint8_t>(32, 0x00), 0x8A9136AA},
      {"32 bytes of ones", std::vector<std::uint8_t>(32, 0xFF), 0x62A8AB43},
      {"32 incrementing bytes", ascending, 0x46DD794E},
      {"32 decrementing bytes", descending, 0x113FDB5C},
      {"iSCSI read PDU",
       {0x01, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
        0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18, 0x28, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       0xD9963A56},
      // The check value of the CRC-32C parameter set: the nine ASCII digits 1 to 9.
      {"123456789", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xE3069283},
      {"empty", {}, 0x00000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32c(c.data), c.want) << c.name;
  }
}

// Every length up to three slicing blocks, at every start alignment, agrees with the definition.
TEST(Crc32cTest, MatchesBitwiseDefinition) {
  std::vector<std::uint8_t> data(40);
  std::uint32_t state = 12345;
  for (auto& byte : data)
    byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t length = 0; start + length <= 32; ++length) {
      const std::span<const std::uint8_t> slice(data.data() + start, length);
      EXPECT_EQ(Crc32c(slice), BitwiseCrc32c(slice)) << "start " << start << " length " << length;
    }
  }
}

// Extending over any split of the input gives the CRC of the whole.
TEST(Crc32cTest, ExtendOverSplitsEqualsWhole) {
  const std::string_view text = "The quick brown fox jumps over the lazy dog";
  const std::uint32_t whole = Crc32c(Bytes(text));
  EXPECT_EQ(whole, 0x22620404u);  // the commonly published CRC-32C of the pangram
  for (std::size_t split = 0; split <= text.size(); ++split) {
    const std::uint32_t first = Crc32c(Bytes(text.substr(0, split)));
    EXPECT_EQ(Crc32cExtend(first, Bytes(text.substr(split))), whole) << "split at " << split;
  }
}

}  // namespace
}  // namespace nodestamp::codec
