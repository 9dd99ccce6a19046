/*
 * Checks that the report mapping and writer produce an exact JSON line. The cases cover digest
 * order and case, empty lists, extreme byte values and codes, escaping of a caller's text, and
 * upper-casing limited to a to f.
 */
#include "application/service/report.h"

#include <gtest/gtest.h>

#include <string>

namespace nodestamp {
namespace {

// A digest with every byte set to value. For example, Filled(171) renders as "AB" repeated 16
// times.
Digest Filled(std::uint8_t value) {
  Digest d;
  d.bytes.fill(value);
  return d;
}

// The hash bytes run 0, 1, 2 and so on, so the report hash reads 000102...1F.
EncodedFingerprint Encoded(std::string compact) {
  EncodedFingerprint encoded{std::move(compact), {}};
  for (std::size_t i = 0; i < encoded.Hash.size(); ++i) {
    encoded.Hash[i] = static_cast<std::uint8_t>(i);
  }
  return encoded;
}

// .value() throws, failing the test, if marshalling returns an error.
std::string Render(const Fingerprint& fingerprint, const EncodedFingerprint& encoded) {
  return MarshalReport(toJSON(fingerprint, encoded)).value();
}

// Filled(171) is given before Filled(1), yet the 01 digest comes out first.
TEST(ReportTest, ExactLine) {
  // Digests arrive out of order and come out ascending, upper case.
  const Fingerprint fingerprint{
      1, 1, 1, {{2, StateAvailable, {Filled(171), Filled(1)}}, {8, StateUnavailable, {}}}};
  EXPECT_EQ(Render(fingerprint, Encoded("QX1-0004-0123")),
            R"({"v":1,"p":1,"a":1,"f":"QX1-0004-0123",)"
            R"("h":"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",)"
            R"("s":[{"t":2,"c":1,"x":["01010101010101010101010101010101",)"
            R"("ABABABABABABABABABABABABABABABAB"]},{"t":8,"c":2,"x":[]}]})");
}

TEST(ReportTest, EmptyListsAndExtremeDigestsAndCodes) {
  // The hash stays all zero bytes, which renders as 64 '0' digits.
  EncodedFingerprint zero_hash{"QX1-0000-", {}};
  EXPECT_EQ(Render(Fingerprint{1, 0, 0, {}}, zero_hash),
            R"({"v":1,"p":0,"a":0,"f":"QX1-0000-","h":")" + std::string(64, '0') + R"(","s":[]})");
  const Fingerprint extremes{
      1, 3, 4, {{1, StateAvailable, {Filled(0), Filled(255)}}, {2, StateNotCollected, {}}}};
  EXPECT_EQ(Render(extremes, zero_hash),
            R"({"v":1,"p":3,"a":4,"f":"QX1-0000-","h":")" + std::string(64, '0') +
                R"(","s":[{"t":1,"c":1,"x":[")" + std::string(32, '0') + R"(",")" +
                std::string(32, 'F') + R"("]},{"t":2,"c":0,"x":[]}]})");
}

TEST(ReportTest, WriterEscapesWhatJsonRequires) {
  // The quote, the backslash and byte 0x01 each need escaping.
  jsonOutput report{1, 2, 3, "a\"b\\c\x01", "", {}};
  EXPECT_EQ(MarshalReport(report).value(),
            R"({"v":1,"p":2,"a":3,"f":"a\"b\\c\u0001","h":"","s":[]})");
}

TEST(StringsUpperTest, OnlyAToF) {
  // g to z stay lower case, and the A to C already upper case stay unchanged.
  EXPECT_EQ(stringsUpper("0123456789abcdefghxyzABC-"), "0123456789ABCDEFghxyzABC-");
}

}  // namespace
}  // namespace nodestamp
