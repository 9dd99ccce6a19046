#include "inspect/decode.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "application/service/report.h"
#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/crc32c.h"
#include "inspect/fixtures.h"

// The test binary interposes the call that makes a decompression context, to make it fail on
// demand; by default it passes through.
namespace {
std::atomic<int> g_dctx_failures{0};
}  // namespace

extern "C" ZSTD_DCtx* ZSTD_createDCtx(void) {
  if (g_dctx_failures.load() > 0) {
    g_dctx_failures.fetch_sub(1);
    return nullptr;
  }
  static const auto real = reinterpret_cast<ZSTD_DCtx* (*)()>(dlsym(RTLD_NEXT, "ZSTD_createDCtx"));
  return real();
}

namespace nodestamp::inspect {
namespace {

using namespace nodestamp::inspect::testing;

std::string Hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The payload bytes (frame and CRC trailer) that a valid compact text carries.
Bytes PayloadOf(const std::string& text) {
  std::string encoded;
  for (char c : text.substr(9)) {
    if (c != '-') encoded.push_back(c);
  }
  return *codec::Base32HexDecode(encoded);
}

std::string TextOfPayload(const Bytes& payload) {
  return *codec::formatCompact(codec::Base32HexEncode(payload));
}

// Random valid fingerprints: each known type present or not, in a random state, available ones
// with 1 to 4 random digests, so that every one fits the text limit.
std::vector<Fingerprint> RandomFingerprints(std::size_t count) {
  SplitMix random{20240601};
  std::vector<Fingerprint> out;
  for (std::size_t n = 0; n < count; ++n) {
    Fingerprint fp{1,
                   static_cast<Platform>(random.Next() % 4),
                   static_cast<Architecture>(random.Next() % 5),
                   {}};
    for (SignalType type = 1; type <= 8; ++type) {
      if (random.Next() % 4 == 0) continue;
      const auto state = static_cast<CollectionState>(random.Next() % 4);
      Signal signal{type, state, {}};
      if (state == StateAvailable) signal.Values = RandomDigests(1 + random.Next() % 4, random);
      fp.Signals.push_back(signal);
    }
    out.push_back(fp);
  }
  return out;
}

TEST(DecodeTest, InvertsEncode) {
  std::vector<Fingerprint> cases = {
      WorkedExample(),
      Fingerprint{1, PlatformLinux, ArchitectureX8664, {}},
      Fingerprint{1, 3, 4, {{4, StateAvailable, {Filled(0x00), Filled(0x7F), Filled(0xFF)}}}},
      LargestCompressible(),
  };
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

TEST(DecodeTest, RecoversFromAContextThatCouldNotBeMade) {
  const auto encoded = codec::NewCodec().Encode(WorkedExample());
  ASSERT_TRUE(encoded.has_value());
  // A thread of its own, whose first decode is the one that must make the context.
  std::thread([&] {
    g_dctx_failures = 1;
    const auto failed = Decode(encoded->Compact);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "cannot allocate decompression context");
    const auto decoded = Decode(encoded->Compact);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->Fingerprint, WorkedExample());
  }).join();
}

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
  for (const Fingerprint& fp : {WorkedExample(), LargestCompressible()}) {
    const auto encoded = codec::NewCodec().Encode(fp);
    ASSERT_TRUE(encoded.has_value());
    const auto decoded = Decode(encoded->Compact);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(*MarshalReport(toJSON(decoded->Fingerprint, {encoded->Compact, decoded->Hash})),
              *MarshalReport(toJSON(fp, *encoded)));
  }
}

// Frames the encoder does not write but any conforming compressor may: no content size in the
// header, at the bound of 4,401 bytes too.
TEST(DecodeTest, AcceptsFramesWithoutContentSize) {
  for (const Fingerprint& fp : {WorkedExample(), LargestCompressible()}) {
    const Bytes record = codec::cborWriter{}.Marshal(codec::toCBOR(fp));
    const Bytes frame = Compress(record, false);
    ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    const auto decoded = Decode(TextOfFrame(frame));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->Fingerprint, fp);
  }
  EXPECT_EQ(codec::cborWriter{}.Marshal(codec::toCBOR(LargestCompressible())).size(),
            kMaxRecordSize);
}

// Every bit of the payload, frame and trailer alike, is covered by the CRC-32C.
TEST(DecodeTest, EveryFlippedPayloadBitIsCaught) {
  const Bytes payload = PayloadOf(Compact(WorkedExample()));
  for (std::size_t bit = 0; bit < payload.size() * 8; ++bit) {
    Bytes flipped = payload;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    const std::span<const std::uint8_t> frame(flipped.data(), flipped.size() - 4);
    const std::uint32_t trailer = static_cast<std::uint32_t>(flipped[frame.size()]) << 24 |
                                  static_cast<std::uint32_t>(flipped[frame.size() + 1]) << 16 |
                                  static_cast<std::uint32_t>(flipped[frame.size() + 2]) << 8 |
                                  flipped[frame.size() + 3];
    const auto decoded = Decode(TextOfPayload(flipped));
    ASSERT_FALSE(decoded.has_value()) << "bit " << bit;
    EXPECT_EQ(decoded.error().message(), "CRC-32C mismatch: the trailer holds " + Hex32(trailer) +
                                             ", the frame gives " + Hex32(codec::Crc32c(frame)))
        << "bit " << bit;
  }
}

struct Refusal {
  std::string name;
  std::string text;
  std::string want;
};

void ExpectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    const auto decoded = Decode(c.text);
    if (decoded.has_value()) {
      ADD_FAILURE() << c.name << ": decoded " << c.text;
      continue;
    }
    EXPECT_EQ(decoded.error().message(), c.want) << c.name << ": " << c.text;
  }
}

TEST(DecodeTest, RefusesMalformedText) {
  const std::string good = Compact(WorkedExample());
  const std::string field = good.substr(4, 4);
  const long length = std::stol(field, nullptr, 16);
  const std::string body = good.substr(9);  // the grouped payload
  char longer[5];
  std::snprintf(longer, sizeof longer, "%04lX", length + 1);
  // A text whose length field holds a letter, to be written in lower case.
  const Bytes payload_0x0a = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x01};  // 6 bytes, 10 characters
  const std::string with_letter = TextOfPayload(payload_0x0a);
  ASSERT_EQ(with_letter.substr(0, 9), "QX1-000A-");
  std::string lower_letter = with_letter;
  lower_letter[7] = 'a';
  std::string outside = good;
  outside[10] = 'W';
  std::string lower_payload = good;
  lower_payload[11] = 'q';
  std::string moved_dash = good;
  std::swap(moved_dash[12], moved_dash[13]);
  std::string no_dash = good;
  no_dash.erase(13, 1);
  // Five payload bytes give eight characters with no spare bits; four give seven with three.
  std::string spare_bits = TextOfPayload({1, 2, 3, 4});
  spare_bits.back() = static_cast<char>(spare_bits.back() + 1);

  ExpectRefusals({
      {"empty", "", "missing prefix \"QX1-\""},
      {"other version", "QX2-" + good.substr(4), "missing prefix \"QX1-\""},
      {"lower-case prefix", "qx1-" + good.substr(4), "missing prefix \"QX1-\""},
      {"leading space", " " + good, "missing prefix \"QX1-\""},
      {"prefix only", "QX1-", "length field is not four upper-case hexadecimal digits"},
      {"lower-case length field", lower_letter,
       "length field is not four upper-case hexadecimal digits"},
      {"short length field", "QX1-00A-52QI",
       "length field is not four upper-case hexadecimal digits"},
      {"length field beyond the limit", "QX1-1001-" + body, "encoded payload too large: 4097"},
      {"no separator", "QX1-" + field + body, "missing \"-\" after the length field"},
      {"nothing after the field", "QX1-" + field, "missing \"-\" after the length field"},
      {"length field one more", "QX1-" + std::string(longer) + "-" + body,
       "length field says " + std::to_string(length + 1) + " characters, the encoded payload has " +
           std::to_string(length)},
      {"length field zero", "QX1-0000-" + body,
       "length field says 0 characters, the encoded payload has " + std::to_string(length)},
      {"dash moved", moved_dash, "misplaced dash at offset 12"},
      {"dash missing", no_dash, "missing dash at offset 13"},
      {"dash at the end", good + "-", "misplaced dash at offset " + std::to_string(good.size())},
      {"line feed at the end", good + "\n",
       good.size() % 5 == 3
           ? "missing dash at offset " + std::to_string(good.size())
           : "length field says " + std::to_string(length) +
                 " characters, the encoded payload has " + std::to_string(length + 1)},
      {"letter outside the alphabet", outside,
       "encoded payload: invalid base32hex character at offset 1"},
      {"lower-case payload letter", lower_payload,
       "encoded payload: invalid base32hex character at offset 2"},
      {"non-zero padding bits", spare_bits,
       "encoded payload: non-zero padding bits at the end of base32hex text"},
      {"payload too short", TextOfPayload({1, 2, 3}), "payload too short for its CRC-32C: 3 bytes"},
      {"text too long", "QX1-1000-" + std::string(5120, 'A'),
       "compact text too long: 5129 characters, at most 5128"},
  });
}

// Grouping faults anywhere in texts of many lengths, the last groups included: a character left
// out, a dash put in or at the end, a dash moved by one. None of them decodes.
TEST(DecodeTest, EveryGroupingFaultIsRefused) {
  std::vector<Fingerprint> cases = RandomFingerprints(20);
  cases.push_back(WorkedExample());
  cases.push_back(LargestCompressible());
  for (const Fingerprint& fp : cases) {
    const std::string good = Compact(fp);
    ASSERT_TRUE(Decode(good).has_value());
    EXPECT_FALSE(Decode(good + "-").has_value()) << good;
    for (std::size_t i = 9; i < good.size(); ++i) {
      std::string fewer = good;
      fewer.erase(i, 1);
      EXPECT_FALSE(Decode(fewer).has_value()) << "without character " << i;
      std::string dash = good;
      dash.insert(i, 1, '-');
      EXPECT_FALSE(Decode(dash).has_value()) << "dash before character " << i;
      if (good[i] == '-') {
        for (const std::size_t to : {i - 1, i + 1}) {
          if (to >= good.size()) continue;
          std::string moved = good;
          std::swap(moved[i], moved[to]);
          EXPECT_FALSE(Decode(moved).has_value()) << "dash " << i << " moved to " << to;
        }
      }
    }
  }
}

TEST(DecodeTest, RefusesAnythingButOneBoundedFrame) {
  const Bytes record = codec::cborWriter{}.Marshal(codec::toCBOR(WorkedExample()));
  const Bytes frame = Compress(record);
  const auto joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A skippable frame: magic 0x184D2A5n, a 4-byte little-endian size, that many bytes.
  const Bytes skippable = {0x53, 0x2A, 0x4D, 0x18, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD};
  const Bytes truncated(frame.begin(), frame.end() - 1);
  const Bytes oversize(kMaxRecordSize + 1, 0x80);

  ExpectRefusals({
      {"trailing bytes", TextOfFrame(joined(frame, {1, 2, 3})),
       "trailing bytes after the Zstandard frame: 3"},
      {"two frames", TextOfFrame(joined(frame, frame)), "second Zstandard frame after the first"},
      {"skippable frame first", TextOfFrame(joined(skippable, frame)), "skippable frame refused"},
      {"skippable frame after", TextOfFrame(joined(frame, skippable)),
       "skippable frame after the Zstandard frame"},
      {"not a frame", TextOfFrame(record), "payload is not a Zstandard frame"},
      {"empty frame", TextOfFrame({}), "payload is not a Zstandard frame"},
      {"truncated frame", TextOfFrame(truncated),
       std::string("invalid Zstandard frame: ") + ZSTD_getErrorString(ZSTD_error_srcSize_wrong)},
      {"announced beyond the bound", TextOfFrame(Compress(oversize)),
       "decompressed record too large: 4402 bytes, at most 4401"},
      {"decompresses beyond the bound", TextOfFrame(Compress(oversize, false)),
       "decompressed record too large: more than 4401 bytes"},
  });
}

TEST(DecodeTest, RefusesNonCanonicalRecords) {
  const std::string head = "A4 00 01 01 01 02 01 03 ";
  const auto text = [](const std::string& hex) { return TextOfRecord(FromHex(hex)); };
  const std::string digest = "50 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";
  ExpectRefusals({
      {"empty record", text(""), "CBOR record: truncated at offset 0"},
      {"truncated record", text("A4 00 01"), "CBOR record: truncated at offset 3"},
      {"truncated head", text("A4 00 19 01"), "CBOR record: truncated at offset 4"},
      {"truncated digest", text(head + "81 83 01 01 81 50 00 01 02"),
       "CBOR record: truncated at offset 17"},
      {"indefinite signal list", text(head + "9F FF"),
       "CBOR record: indefinite length at offset 8"},
      {"indefinite map", text("BF 00 01 01 01 02 01 03 80 FF"),
       "CBOR record: indefinite length at offset 0"},
      {"indefinite digest",
       text(head + "81 83 01 01 81 5F 50 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F FF"),
       "CBOR record: indefinite length at offset 13"},
      {"longer head for a code", text("A4 00 01 01 18 01 02 01 03 80"),
       "CBOR record: head longer than needed at offset 4"},
      {"longer head for a count", text(head + "98 00"),
       "CBOR record: head longer than needed at offset 8"},
      {"longer head for a digest",
       text(head + "81 83 01 01 81 58 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"),
       "CBOR record: head longer than needed at offset 13"},
      {"keys out of order", text("A4 01 01 00 01 02 01 03 80"),
       "CBOR record: map key 1 at offset 1, want key 0"},
      {"key missing", text("A4 00 01 02 01 03 80 04 00"),
       "CBOR record: map key 2 at offset 3, want key 1"},
      {"text key", text("A4 61 76 01 01 01 02 01 03 80"),
       "CBOR record: a text string at offset 1, want map key 0"},
      {"null signal list", text(head + "F6"),
       "CBOR record: null at offset 8, want an array of signals"},
      {"null digest list", text(head + "81 83 01 02 F6"),
       "CBOR record: null at offset 12, want an array of digests"},
      {"map of five", text("A5 00 01 01 01 02 01 03 80 04 00"),
       "CBOR record: map of 5 entries at offset 0, want 4"},
      {"array for the root", text("84 01 01 01 80"),
       "CBOR record: an array at offset 0, want a map"},
      {"tagged record", text("D9 D9 F7 " + head + "80"),
       "CBOR record: a tag at offset 0, want a map"},
      {"code out of range", text("A4 00 01 01 19 01 00 02 01 03 80"),
       "CBOR record: integer 256 at offset 4 is out of range 0 to 255"},
      {"negative code", text("A4 00 01 01 20 02 01 03 80"),
       "CBOR record: a negative integer at offset 4, want a code"},
      {"signal of two elements", text(head + "81 82 01 02"),
       "CBOR record: signal array of 2 elements at offset 9, want 3"},
      {"digest of 15 bytes",
       text(head + "81 83 01 01 81 4F 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E"),
       "CBOR record: byte string of 15 bytes at offset 13, want a 16-byte digest"},
      {"digest as text",
       text(head + "81 83 01 01 81 70 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"),
       "CBOR record: a text string at offset 13, want a 16-byte digest"},
      {"byte after the record", text(head + "80 00"),
       "CBOR record: trailing bytes after the record at offset 9: 1"},
      {"reserved head byte", text(head + "81 83 01 1C"),
       "CBOR record: malformed head 1C at offset 11"},
      {"float for a state", text(head + "81 83 01 F9 3C 00 80"),
       "CBOR record: a float at offset 11, want a collection state"},
      // Canonical CBOR that the canonical form refuses.
      {"version 2", text("A4 00 02 01 01 02 01 03 80"), "unsupported schema version: 2"},
      {"platform 24", text("A4 00 01 01 18 18 02 01 03 80"), "invalid platform: 24"},
      {"duplicate type", text(head + "82 83 01 02 80 83 01 02 80"), "duplicate signal type: 1"},
      {"available without digests", text(head + "81 83 04 01 80"),
       "available signal 4 has no values"},
      {"digests out of order", text(head + "81 83 04 01 82 " + digest + digest),
       "signal 4 values are not unique and sorted"},
  });
}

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
