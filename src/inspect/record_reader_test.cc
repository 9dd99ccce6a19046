/*
 * Tests ReadRecord in two ways: reading into a fingerprint that already held more signals and
 * digests, and a table of malformed records, each paired with the exact message it must yield.
 * Read wraps ReadRecord over a fresh fingerprint, so each refusal can be compared as a Result.
 * Every offset in an expected message counts bytes from the start of the record.
 */
#include "inspect/record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infrastructure/codec/codec.h"
#include "inspect/decode_testing.h"

namespace nodestamp::inspect {
namespace {

using namespace nodestamp::inspect::testing;

// A fresh Fingerprint on each call means reuse of memory is not exercised here;
// ReadsIntoAFingerprintThatHeldMore covers that.
Result<Fingerprint> Read(const Bytes& record) {
  Fingerprint fingerprint;
  if (auto read = ReadRecord(record, fingerprint); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return fingerprint;
}

// A fingerprint read into one that held more and longer signals comes out whole, none of the old
// signals or digests left behind.
TEST(RecordReaderTest, ReadsIntoAFingerprintThatHeldMore) {
  // Starting from LargestCompressible gives the target the most signals and digests a record can
  // hold, so any signal or digest left over from it would break the equality. The second wanted
  // fingerprint has no signals at all, so the list must shrink to zero.
  Fingerprint fingerprint = LargestCompressible();
  for (const Fingerprint& want :
       {WorkedExample(), Fingerprint{1, PlatformLinux, ArchitectureX8664, {}}}) {
    // The record comes from the encoder's own writer, so it is the kind of record the reader's
    // byte-by-byte path takes.
    const Bytes record = codec::cborWriter{}.Marshal(codec::toCBOR(want));
    ASSERT_TRUE(ReadRecord(record, fingerprint).has_value());
    EXPECT_EQ(fingerprint, want);
  }
}

TEST(RecordReaderTest, RefusesAllButTheCanonicalLayout) {
  // A map of four whose keys 0 to 2 each hold code 1, with key 3 waiting for its value. It fills
  // offsets 0 to 7, so the signal list's head sits at offset 8. Traced for the truncated digest:
  // 81 at 8, 83 at 9, the type and state at 10 and 11, 81 at 12, 50 at 13, and three digest bytes
  // end the record at 17, the offset given.
  const std::string head = "A4 00 01 01 01 02 01 03 ";
  // The byte-by-byte path returns false on each of these, so every message comes from the
  // head-by-head reading and names the first item that is wrong, with its offset.
  ExpectRefusals(
      std::vector<Refusal<Bytes>>{
          {"empty record", FromHex(""), "CBOR record: truncated at offset 0"},
          {"truncated record", FromHex("A4 00 01"), "CBOR record: truncated at offset 3"},
          {"truncated head", FromHex("A4 00 19 01"), "CBOR record: truncated at offset 4"},
          {"truncated digest", FromHex(head + "81 83 01 01 81 50 00 01 02"),
           "CBOR record: truncated at offset 17"},
          {"indefinite signal list", FromHex(head + "9F FF"),
           "CBOR record: indefinite length at offset 8"},
          {"indefinite map", FromHex("BF 00 01 01 01 02 01 03 80 FF"),
           "CBOR record: indefinite length at offset 0"},
          {"indefinite digest",
           FromHex(head +
                   "81 83 01 01 81 5F 50 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F FF"),
           "CBOR record: indefinite length at offset 13"},
          {"longer head for a code", FromHex("A4 00 01 01 18 01 02 01 03 80"),
           "CBOR record: head longer than needed at offset 4"},
          {"longer head for a count", FromHex(head + "98 00"),
           "CBOR record: head longer than needed at offset 8"},
          {"longer head for a digest",
           FromHex(head + "81 83 01 01 81 58 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"),
           "CBOR record: head longer than needed at offset 13"},
          {"keys out of order", FromHex("A4 01 01 00 01 02 01 03 80"),
           "CBOR record: map key 1 at offset 1, want key 0"},
          {"key missing", FromHex("A4 00 01 02 01 03 80 04 00"),
           "CBOR record: map key 2 at offset 3, want key 1"},
          {"text key", FromHex("A4 61 76 01 01 01 02 01 03 80"),
           "CBOR record: a text string at offset 1, want map key 0"},
          {"null signal list", FromHex(head + "F6"),
           "CBOR record: null at offset 8, want an array of signals"},
          {"null digest list", FromHex(head + "81 83 01 02 F6"),
           "CBOR record: null at offset 12, want an array of digests"},
          {"map of five", FromHex("A5 00 01 01 01 02 01 03 80 04 00"),
           "CBOR record: map of 5 entries at offset 0, want 4"},
          {"array for the root", FromHex("84 01 01 01 80"),
           "CBOR record: an array at offset 0, want a map"},
          {"tagged record", FromHex("D9 D9 F7 " + head + "80"),
           "CBOR record: a tag at offset 0, want a map"},
          {"code out of range", FromHex("A4 00 01 01 19 01 00 02 01 03 80"),
           "CBOR record: integer 256 at offset 4 is out of range 0 to 255"},
          {"negative code", FromHex("A4 00 01 01 20 02 01 03 80"),
           "CBOR record: a negative integer at offset 4, want a code"},
          {"signal of two elements", FromHex(head + "81 82 01 02"),
           "CBOR record: signal array of 2 elements at offset 9, want 3"},
          {"digest of 15 bytes",
           FromHex(head + "81 83 01 01 81 4F 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E"),
           "CBOR record: byte string of 15 bytes at offset 13, want a 16-byte digest"},
          {"digest as text",
           FromHex(head + "81 83 01 01 81 70 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"),
           "CBOR record: a text string at offset 13, want a 16-byte digest"},
          {"byte after the record", FromHex(head + "80 00"),
           "CBOR record: trailing bytes after the record at offset 9: 1"},
          {"reserved head byte", FromHex(head + "81 83 01 1C"),
           "CBOR record: malformed head 1C at offset 11"},
          {"float for a state", FromHex(head + "81 83 01 F9 3C 00 80"),
           "CBOR record: a float at offset 11, want a collection state"},
      },
      Read);
}

}  // namespace
}  // namespace nodestamp::inspect
