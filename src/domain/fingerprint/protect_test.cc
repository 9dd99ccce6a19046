/*
 * Checks the digest engine against an HMAC-SHA-256 computed directly with libsodium. The helper is
 * first pinned to published vectors. Each Protector digest must then equal the first 16 bytes of
 * that helper's output over the same prefixed text. Other tests cover the 32-byte key floor, that
 * the whole key counts, that the type changes the digest, and that later changes to the caller's
 * key buffer do not reach a protector already built.
 */
#include "domain/fingerprint/protect.h"

#include <gtest/gtest.h>
#include <sodium/crypto_auth_hmacsha256.h>

#include <string>
#include <vector>

namespace nodestamp {
namespace {

// Reads the text two hexadecimal digits at a time, so "0b" gives one byte of value 11; the loop
// bound leaves out a final unpaired digit.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes the high four bits of each byte first, two characters per byte, so 0xAB gives "ab".
std::string Hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

// Reference HMAC: it keys a fresh state on every call and feeds the message in one piece, so it
// shares nothing with the Protector's precomputed state and can serve as the expected value.
std::string Hmac(const std::vector<std::uint8_t>& key, const std::string& message) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return Hex(mac, sizeof mac);
}

// From RFC 4231 section 4: test cases 1, 2, 4, 6 and 7; 6 and 7 use a 131-byte key, which HMAC
// hashes first.
TEST(HmacSha256Test, Rfc4231Vectors) {
  struct Case {
    std::vector<std::uint8_t> key;
    std::string message;
    std::string want;
  };
  const std::string long_key_hash_first = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string long_key_long_data =
      "This is a test using a larger than block-size key and a larger than block-size data. The "
      "key needs to be hashed before being used by the HMAC algorithm.";
  const std::vector<Case> cases = {
      {std::vector<std::uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes("4a656665"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"),
       std::string(50, static_cast<char>(0xcd)),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::vector<std::uint8_t>(131, 0xaa), long_key_hash_first,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::vector<std::uint8_t>(131, 0xaa), long_key_long_data,
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hmac(c.key, c.message), c.want) << c.message;
}

// Pins the boundary: 31 bytes and an empty key are refused with the same message, and exactly 32
// bytes is accepted.
TEST(ProtectorTest, KeyLength) {
  EXPECT_EQ(NewProtector(std::vector<std::uint8_t>(31, 1)).error().message(),
            "fingerprint namespace key must contain at least 32 bytes");
  EXPECT_EQ(NewProtector({}).error().message(),
            "fingerprint namespace key must contain at least 32 bytes");
  EXPECT_TRUE(NewProtector(std::vector<std::uint8_t>(32, 1)).has_value());
}

// The digest is the first half of HMAC-SHA-256 over "QX1:<type>:<identifier>", under the whole key.
TEST(ProtectorTest, DigestIsTruncatedHmacOfTheInputText) {
  std::vector<std::uint8_t> key(48);
  // Bytes 1, 8, 15 and so on, wrapping past 255 through the cast. At 48 bytes the key is above the
  // 32-byte floor and under the 64-byte block, so it is padded rather than hashed.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const Protector protector = NewProtector(key).value();
  struct Case {
    SignalType type;
    std::string identifier;
    std::string input;
  };
  // Each expected input is "QX1:", the type in decimal, ":" and then the identifier byte for byte.
  // A colon, space, NUL, quote or backslash in the identifier is not escaped, and an empty
  // identifier leaves just the prefix. The NUL case is 6 prefix bytes plus 5 identifier bytes,
  // hence 11.
  const std::vector<Case> cases = {
      {4, "0242AC110002", "QX1:4:0242AC110002"},
      {8, "TPM_EK:01AB", "QX1:8:TPM_EK:01AB"},
      {3, "WWN:NAA.5000 C5", "QX1:3:WWN:NAA.5000 C5"},
      {1, std::string("A\0B\"\\", 5), std::string("QX1:1:A\0B\"\\", 11)},
      {2, "", "QX1:2:"},
  };
  for (const Case& c : cases) {
    // The first 32 hexadecimal digits of the reference are its first 16 bytes, which is the length
    // Digest keeps.
    EXPECT_EQ(protector.Digest(c.type, c.identifier).Hex(), Hmac(key, c.input).substr(0, 32))
        << c.input;
  }
  // The whole 48-byte key is used: a protector under its first 32 bytes differs.
  const Protector shorter = NewProtector(std::span<const std::uint8_t>(key.data(), 32)).value();
  EXPECT_NE(shorter.Digest(4, "0242AC110002"), protector.Digest(4, "0242AC110002"));
}

TEST(ProtectorTest, DigestDependsOnTypeAndIsRepeatable) {
  const Protector protector = NewProtector(std::vector<std::uint8_t>(32, 9)).value();
  // Two calls give equal digests because each starts from a copy of the keyed state and leaves
  // that state untouched. The type sits in the hashed prefix, so types 5 and 6 differ.
  EXPECT_EQ(protector.Digest(5, "ABC"), protector.Digest(5, "ABC"));
  EXPECT_NE(protector.Digest(5, "ABC"), protector.Digest(6, "ABC"));
}

TEST(ProtectorTest, KeepsItsOwnCopyOfTheKey) {
  std::vector<std::uint8_t> key(32, 3);
  const Protector protector = NewProtector(key).value();
  const Digest before = protector.Digest(2, "0123456789ABCDEF");
  // Overwriting the caller's vector after construction leaves the digest as it was, because the
  // protector holds only the state derived from the key.
  key.assign(32, 4);
  EXPECT_EQ(protector.Digest(2, "0123456789ABCDEF"), before);
}

}  // namespace
}  // namespace nodestamp
