/*
 * Tests Decode against the codec's own Encode: the round trip must give back both the fingerprint
 * and the hash over hand-built, largest and 200 random fingerprints. The worked example's hash is
 * pinned to a fixed value. A report built from a decoded text must equal the generated one.
 * Records in the canonical layout that Validate refuses must fail with their exact messages.
 * unpackCompact must return exactly the codec's marshalled CBOR record.
 */
#include "inspect/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/service/report.h"
#include "inspect/decode_testing.h"

namespace nodestamp::inspect {
namespace {

using namespace nodestamp::inspect::testing;

// Equal hashes show that decode hashes the very bytes the encoder hashed. The fixed cases cover no
// signals, digests at the byte extremes 0x00, 0x7F and 0xFF, and the largest record.
TEST(DecodeTest, InvertsEncode) {
  std::vector<Fingerprint> cases = {
      WorkedExample(),
      Fingerprint{1, PlatformLinux, ArchitectureX8664, {}},
      Fingerprint{1, 3, 4, {{4, StateAvailable, {Filled(0x00), Filled(0x7F), Filled(0xFF)}}}},
      LargestCompressible(),
  };
  // The seed is fixed, so these 200 cases are the same on every run.
  for (const Fingerprint& fp : RandomFingerprints(200)) cases.push_back(fp);
  for (const Fingerprint& fp : cases) {
    const auto encoded = codec::NewCodec().Encode(fp);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    const auto decoded = Decode(encoded->Compact);
    ASSERT_TRUE(decoded.has_value()) << encoded->Compact << ": " << decoded.error().message();
    EXPECT_EQ(decoded->Fingerprint, fp) << encoded->Compact;
    EXPECT_EQ(decoded->Hash, encoded->Hash) << encoded->Compact;
  }
}

// A pinned value catches a change to the record layout even if encode and decode change together.
TEST(DecodeTest, WorkedExampleHash) {
  const auto decoded = Decode(Compact(WorkedExample()));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  const Bytes want = FromHex(
      "C3 E4 BC D2 1E 6E 2E 5C 10 A4 E2 AF 83 26 44 D3 F1 7F D0 9E 65 56 5E 6C 92 AF CB FE F0 2A "
      "05 "
      "B2");
  EXPECT_EQ(Bytes(decoded->Hash.begin(), decoded->Hash.end()), want);
}

// The full report made from a decoded text is the one the generator made from the fingerprint.
TEST(DecodeTest, ReportOfDecodedTextEqualsGeneratedReport) {
  // The decoded side passes the original compact text with the decoded hash, so equal reports also
  // need equal hashes.
  for (const Fingerprint& fp : {WorkedExample(), LargestCompressible()}) {
    const auto encoded = codec::NewCodec().Encode(fp);
    ASSERT_TRUE(encoded.has_value());
    const auto decoded = Decode(encoded->Compact);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(*MarshalReport(toJSON(decoded->Fingerprint, {encoded->Compact, decoded->Hash})),
              *MarshalReport(toJSON(fp, *encoded)));
  }
}

// Records in the one canonical layout that Validate refuses.
TEST(DecodeTest, RefusesRecordsThatAreNoFingerprint) {
  // Each of the last three cases appends its signals array to this shared head.
  const std::string head = "A4 00 01 01 01 02 01 03 ";
  const auto text = [](const std::string& hex) { return TextOfRecord(FromHex(hex)); };
  // Used twice in one array, the same digest makes the values neither unique nor ascending.
  const std::string digest = "50 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";
  // TextOfRecord builds a valid envelope and frame, so only the record can fail. These messages
  // come from Validate, which parseRecord alone does not run.
  ExpectRefusals(
      std::vector<Refusal<std::string>>{
          {"version 2", text("A4 00 02 01 01 02 01 03 80"), "unsupported schema version: 2"},
          {"platform 24", text("A4 00 01 01 18 18 02 01 03 80"), "invalid platform: 24"},
          {"duplicate type", text(head + "82 83 01 02 80 83 01 02 80"), "duplicate signal type: 1"},
          {"available without digests", text(head + "81 83 04 01 80"),
           "available signal 4 has no values"},
          {"digests out of order", text(head + "81 83 04 01 82 " + digest + digest),
           "signal 4 values are not unique and sorted"},
      },
      Decode);
}

// LargestCompressible fills the decoder's fixed record buffer to the byte, and the equality leaves
// no room for extra bytes.
TEST(DecodeTest, UnpackReturnsTheRecordAndNothingElse) {
  for (const Fingerprint& fp : {WorkedExample(), LargestCompressible()}) {
    const Bytes record = codec::cborWriter{}.Marshal(codec::toCBOR(fp));
    const auto unpacked = unpackCompact(Compact(fp));
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
    EXPECT_EQ(*unpacked, record);
  }
}

}  // namespace
}  // namespace nodestamp::inspect
