#include "infrastructure/codec/base32hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodestamp::codec {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// From rfc4648 section 10 (BASE32-HEX), with the "=" padding removed.
TEST(Base32HexTest, StandardVectors) {
  struct Case {
    std::string_view data;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "CO"},
      {"fo", "CPNG"},
      {"foo", "CPNMU"},
      {"foob", "CPNMUOG"},
      {"fooba", "CPNMUOJ1"},
      {"foobar", "CPNMUOJ1E8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base32HexEncode(Bytes(c.data)), c.want) << "encode \"" << c.data << "\"";
    auto decoded = Base32HexDecode(c.want);
    ASSERT_TRUE(decoded.has_value()) << c.want << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, Bytes(c.data)) << "decode " << c.want;
  }
}

// Every byte value in every position of a five-byte group survives the round trip, and the
// length always follows (8n + 4) div 5.
TEST(Base32HexTest, RoundTripEveryLengthAndByte) {
  for (std::size_t n = 0; n <= 300; ++n) {
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + n);
    const std::string text = Base32HexEncode(data);
    EXPECT_EQ(text.size(), Base32HexEncodedLen(n)) << "n = " << n;
    EXPECT_EQ(text.size(), (8 * n + 4) / 5) << "n = " << n;
    auto decoded = Base32HexDecode(text);
    ASSERT_TRUE(decoded.has_value()) << "n = " << n << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, data) << "n = " << n;
  }
  EXPECT_EQ(Base32HexEncode(std::vector<std::uint8_t>(5, 0xFF)), "VVVVVVVV");
  EXPECT_EQ(Base32HexEncode(std::vector<std::uint8_t>(5, 0x00)), "00000000");
}

// The decoder takes only what the encoder writes.
TEST(Base32HexTest, DecodeRejectsWhatTheEncoderNeverWrites) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"C", "invalid base32hex length: 1"},
      {"CPN", "invalid base32hex length: 3"},
      {"CPNMUO", "invalid base32hex length: 6"},
      {"CPNMUOJ1C", "invalid base32hex length: 9"},
      {"cpng", "invalid base32hex character at offset 0"},      // lower case is not in the alphabet
      {"CPNW", "invalid base32hex character at offset 3"},      // W lies past V
      {"CO======", "invalid base32hex character at offset 2"},  // no padding
      {"CPNG-CPN", "invalid base32hex character at offset 4"},  // grouping dashes are not data
      {"CP", "non-zero padding bits at the end of base32hex text"},       // "f" is CO
      {"CPNH", "non-zero padding bits at the end of base32hex text"},     // "fo" is CPNG
      {"CPNMV", "non-zero padding bits at the end of base32hex text"},    // "foo" is CPNMU
      {"CPNMUOH", "non-zero padding bits at the end of base32hex text"},  // "foob" is CPNMUOG
  };
  for (const Case& c : cases) {
    auto decoded = Base32HexDecode(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error().message(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace nodestamp::codec
