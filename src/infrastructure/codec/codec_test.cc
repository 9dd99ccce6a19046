/*
 * Tests the compact codec end to end: expected CBOR records and hashes, list head widths, the
 * layered decoding of compact text, the payload limit, grouping and compressor lifetime. The
 * binary wraps three libzstd entry points to count compressor creations and releases and to force
 * failures. The counters and flags are globals, so each test resets what it checks and clears a
 * failure flag right after the call it targets. DecodeCompact undoes every layer in reverse order
 * and asserts each layer's format on the way.
 */
#include "infrastructure/codec/codec.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sodium/crypto_hash_sha256.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/codec_testing.h"
#include "infrastructure/codec/crc32c.h"

// The test binary interposes the libzstd calls that make and free a compressor and the one that
// compresses, to count them and to make them fail on demand; by default they pass through.
namespace {
// Count successful creations and releases of non-null compressors, as the wrappers below record
// them.
int g_created = 0;
int g_freed = 0;
// Forced failures; tests set them around one call and clear them at once so later calls reach the
// real library.
bool g_fail_create = false;
bool g_fail_compress = false;

template <typename Fn>
Fn Next(const char* name) {
  // RTLD_NEXT finds the next definition after this binary's own, which is the library's function.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" ZSTD_CCtx* ZSTD_createCCtx(void) {
  if (g_fail_create) return nullptr;
  // Resolved once on first use; a forced failure returns before lookup and before counting, so
  // g_created counts only real compressors.
  static const auto real = Next<ZSTD_CCtx* (*)()>("ZSTD_createCCtx");
  ++g_created;
  return real();
}

extern "C" size_t ZSTD_freeCCtx(ZSTD_CCtx* cctx) {
  static const auto real = Next<size_t (*)(ZSTD_CCtx*)>("ZSTD_freeCCtx");
  if (cctx != nullptr) ++g_freed;
  return real(cctx);
}

extern "C" size_t ZSTD_compress2(ZSTD_CCtx* cctx, void* dst, size_t dst_capacity, const void* src,
                                 size_t src_size) {
  // A negated error code cast to size_t is how libzstd reports errors, so ZSTD_isError accepts it
  // and ZSTD_getErrorName names the allocation failure.
  if (g_fail_compress) return static_cast<size_t>(-ZSTD_error_memory_allocation);
  static const auto real =
      Next<size_t (*)(ZSTD_CCtx*, void*, size_t, const void*, size_t)>("ZSTD_compress2");
  return real(cctx, dst, dst_capacity, src, src_size);
}

namespace nodestamp::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

using codec::testing::FromHex;

std::array<std::uint8_t, 32> Sha256(const Bytes& data) {
  std::array<std::uint8_t, 32> hash{};
  crypto_hash_sha256(hash.data(), data.data(), data.size());
  return hash;
}

// Bytes beyond those the hex text supplies stay zero.
std::array<std::uint8_t, 32> Hash32(std::string_view hex) {
  const Bytes bytes = FromHex(hex);
  std::array<std::uint8_t, 32> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Bytes run first, first + 1 and so on, wrapping past 255, so Sequential(0) is 00 to 0F.
Digest Sequential(std::uint8_t first) {
  Digest d;
  for (std::size_t i = 0; i < d.bytes.size(); ++i)
    d.bytes[i] = static_cast<std::uint8_t>(first + i);
  return d;
}

// count random-looking digests in ascending order (splitmix64, fixed seed).
std::vector<Digest> RandomDigests(std::size_t count, std::uint64_t seed) {
  // Each digest takes two 64-bit outputs stored least significant byte first; the seed advances
  // each half, so one seed always gives the same digests.
  std::vector<Digest> out(count);
  for (Digest& d : out) {
    for (std::size_t half = 0; half < 2; ++half) {
      std::uint64_t z = (seed += 0x9E3779B97F4A7C15);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
      z ^= z >> 31;
      for (int i = 0; i < 8; ++i) d.bytes[half * 8 + i] = static_cast<std::uint8_t>(z >> (8 * i));
    }
  }
  // Sorted because validation refuses a signal whose values are not unique and sorted.
  std::sort(out.begin(), out.end());
  return out;
}

// Built by the same writer and toCBOR that Encode uses, so tests compare Encode's output against
// it.
Bytes Record(const Fingerprint& fingerprint) { return cborWriter{}.Marshal(toCBOR(fingerprint)); }

// Version 1, Linux, x86-64, product UUID available with the digest 00 01 .. 0F, types 2 to 8
// unavailable.
Fingerprint WorkedExample() {
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {{1, StateAvailable, {Sequential(0)}}}};
  // Adds seven unavailable signals with empty value lists, making eight in all.
  for (SignalType type = 2; type <= 8; ++type) fp.Signals.push_back({type, StateUnavailable, {}});
  return fp;
}

// Every signal available with 32 random-looking digests: the largest record there is.
Fingerprint EightByThirtyTwoRandom() {
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= 8; ++type) {
    fp.Signals.push_back({type, StateAvailable, RandomDigests(32, type * 1000)});
  }
  return fp;
}

TEST(CodecTest, WorkedExampleRecordAndHash) {
  const Bytes want = FromHex(
      "A4 00 01 01 01 02 01 03 88"
      "83 01 01 81 50 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"
      "83 02 02 80 83 03 02 80 83 04 02 80 83 05 02 80 83 06 02 80 83 07 02 80 83 08 02 80");
  // The record holds nine bytes for the map and the Signals array head, and 21 for signal 1 (array
  // head, type, state, list head, 0x50 and 16 digest bytes). Each of the seven empty signals adds
  // 4, so 9 + 21 + 28 = 58.
  ASSERT_EQ(want.size(), 58u);
  EXPECT_EQ(Record(WorkedExample()), want);

  auto encoded = NewCodec().Encode(WorkedExample());
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
  EXPECT_EQ(encoded->Hash, Hash32("C3 E4 BC D2 1E 6E 2E 5C 10 A4 E2 AF 83 26 44 D3"
                                  "F1 7F D0 9E 65 56 5E 6C 92 AF CB FE F0 2A 05 B2"));
}

TEST(CodecTest, EmptyFingerprintRecordAndHash) {
  const Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
  // With no signals the Signals array is empty, leaving a nine-byte record.
  EXPECT_EQ(Record(fp), FromHex("A4 00 01 01 01 02 01 03 80"));
  auto encoded = NewCodec().Encode(fp);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
  EXPECT_EQ(encoded->Hash, Hash32("02 A2 FA 4D B2 C7 D0 71 0A B5 93 EF 01 15 B0 64"
                                  "0C B2 DD FB 8E 96 A9 C0 1D E7 8D 8B 1F 67 4F B0"));
}

// The value-list head switches from one byte to two at 24 digests; a non-available signal's list
// is the empty array, never null (F6).
TEST(CodecTest, SignalHeads) {
  struct Case {
    CollectionState state;
    std::size_t digests;
    Bytes want_head;  // array head, type, state, value-list head
  };
  // 23 is the last count that fits in the list head's own byte; 24 and 32 take the 0x98 head plus
  // one length byte.
  const std::vector<Case> cases = {
      {StateNotCollected, 0, FromHex("83 04 00 80")},
      {StateUnavailable, 0, FromHex("83 04 02 80")},
      {StateFailed, 0, FromHex("83 04 03 80")},
      {StateAvailable, 1, FromHex("83 04 01 81")},
      {StateAvailable, 23, FromHex("83 04 01 97")},
      {StateAvailable, 24, FromHex("83 04 01 98 18")},
      {StateAvailable, 32, FromHex("83 04 01 98 20")},
  };
  for (const Case& c : cases) {
    // Seed 7 gives the same digests each run, and the expected record appends each one as 0x50
    // plus its 16 bytes.
    const std::vector<Digest> values = RandomDigests(c.digests, 7);
    const Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {{4, c.state, values}}};
    Bytes want = FromHex("A4 00 01 01 01 02 01 03 81");
    want.insert(want.end(), c.want_head.begin(), c.want_head.end());
    for (const Digest& d : values) {
      want.push_back(0x50);
      want.insert(want.end(), d.bytes.begin(), d.bytes.end());
    }
    const Bytes record = Record(fp);
    EXPECT_EQ(record, want) << "state " << int{c.state} << ", " << c.digests << " digests";
    auto encoded = NewCodec().Encode(fp);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    // Checked against an independent SHA-256 of the record rather than a fixed value.
    EXPECT_EQ(encoded->Hash, Sha256(record)) << c.digests << " digests";
  }
}

TEST(CodecTest, LargestCodesAreSingleBytes) {
  const Fingerprint fp{1, 3, 4, {}};
  // Each code below 24 encodes as a single byte, so the record stays nine bytes.
  EXPECT_EQ(Record(fp), FromHex("A4 00 01 01 03 02 04 03 80"));
  EXPECT_TRUE(NewCodec().Encode(fp).has_value());
}

TEST(CodecTest, LargestRecordIs4401Bytes) {
  // Nine header bytes plus eight signals of 1 + 1 + 1 + 2 + 32 * 17 = 549 bytes each give 9 + 4392
  // = 4401.
  EXPECT_EQ(Record(EightByThirtyTwoRandom()).size(), 4401u);
}

// Decodes a compact text back to its CBOR record, checking every layer on the way.
Bytes DecodeCompact(const std::string& text) {
  // Nine characters of head must exist before text[8] may be read.
  if (text.rfind("QX1-", 0) != 0 || text.size() < 9 || text[8] != '-') {
    ADD_FAILURE() << "no QX1-LLLL- head: " << text;
    return {};
  }
  // Read as hexadecimal, then reprinted to check it is upper-case and exactly four digits.
  const unsigned long length = std::stoul(text.substr(4, 4), nullptr, 16);
  char field[5];
  std::snprintf(field, sizeof field, "%04lX", length);
  EXPECT_EQ(text.substr(4, 4), field) << "length field is upper-case and zero-filled";
  const std::string grouped = text.substr(9);
  std::string encoded;
  for (std::size_t i = 0; i < grouped.size(); ++i) {
    // Dashes sit exactly at every fifth position of the grouped payload, never at its end.
    if (i % 5 == 4) {
      EXPECT_EQ(grouped[i], '-') << "position " << i << " of " << grouped;
    } else {
      EXPECT_NE(grouped[i], '-') << "position " << i << " of " << grouped;
      encoded.push_back(grouped[i]);
    }
  }
  EXPECT_NE(grouped.back(), '-');
  EXPECT_EQ(encoded.size(), length);
  // Length characters plus one dash before each group after the first: 21 characters give 9 + 21 +
  // 5 = 35.
  EXPECT_EQ(text.size(), 9 + length + (length - 1) / 4);
  EXPECT_EQ(grouped.rfind("52QI-VV", 0), 0u) << grouped;

  auto payload = Base32HexDecode(encoded);
  if (!payload) {
    ADD_FAILURE() << payload.error().message();
    return {};
  }
  // The last four bytes are the CRC and the rest is the frame; anything under ten bytes is refused
  // here.
  if (payload->size() < 4 + 6) {
    ADD_FAILURE() << "payload of " << payload->size() << " bytes";
    return {};
  }
  const std::span<const std::uint8_t> frame(payload->data(), payload->size() - 4);
  const std::uint32_t crc = Crc32c(frame);
  const Bytes trailer(payload->end() - 4, payload->end());
  EXPECT_EQ(trailer,
            (Bytes{static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                   static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)}))
      << "CRC-32C of the frame, most significant byte first";

  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), FromHex("28 B5 2F FD"));
  // Frame_Header_Descriptor (RFC 8878 section 3.1.1.1.1): bit 2 is Content_Checksum_flag, bits 0
  // and 1 the Dictionary_ID_flag; both must be clear.
  EXPECT_EQ(frame[4] & 0x07, 0) << "no content checksum and no dictionary";
  EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size())
      << "exactly one frame, nothing after it";

  // 64 KiB holds any record, the largest being 4401 bytes; the vector is then shrunk to the
  // decompressed size.
  Bytes record(64 * 1024);
  const std::size_t n = ZSTD_decompress(record.data(), record.size(), frame.data(), frame.size());
  if (ZSTD_isError(n)) {
    ADD_FAILURE() << ZSTD_getErrorName(n);
    return {};
  }
  record.resize(n);
  return record;
}

TEST(CodecTest, CompactTextDecodesToTheRecord) {
  Fingerprint realistic{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= 8; ++type) {
    realistic.Signals.push_back(
        {type, StateAvailable, RandomDigests(type == 3 || type == 4 ? 3 : 1, type)});
  }
  Fingerprint full_sequential{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= 8; ++type) {
    std::vector<Digest> values;
    // Digests start at 0, 2, ..., 62, so their first bytes differ and each list is ascending.
    for (std::uint8_t i = 0; i < 32; ++i)
      values.push_back(Sequential(static_cast<std::uint8_t>(i * 2)));
    full_sequential.Signals.push_back({type, StateAvailable, values});
  }
  const std::vector<std::pair<const char*, Fingerprint>> cases = {
      {"no signals", {1, PlatformLinux, ArchitectureX8664, {}}},
      {"worked example", WorkedExample()},
      {"realistic", realistic},
      {"eight signals of 32 regular digests", full_sequential},
      {"all states", {1, 0, 0, {{1, 0, {}}, {2, 2, {}}, {5, 3, {}}, {8, 1, RandomDigests(20, 9)}}}},
  };
  for (const auto& [name, fp] : cases) {
    SCOPED_TRACE(name);
    auto encoded = NewCodec().Encode(fp);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    const Bytes record = Record(fp);
    // Round trip: every layer of the compact text must lead back to the exact record, and the hash
    // must match that record.
    EXPECT_EQ(DecodeCompact(encoded->Compact), record);
    EXPECT_EQ(encoded->Hash, Sha256(record));
  }
}

TEST(CodecTest, EqualFingerprintsEncodeEqually) {
  const Codec codec = NewCodec();
  auto first = codec.Encode(WorkedExample());
  auto second = NewCodec().Encode(WorkedExample());
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->Compact, second->Compact);
  EXPECT_EQ(first->Hash, second->Hash);
  Fingerprint other = WorkedExample();
  // Flipping one bit of the only digest keeps the signal valid but must change both the hash and
  // the text.
  other.Signals[0].Values[0].bytes[15] ^= 1;
  auto third = codec.Encode(other);
  ASSERT_TRUE(third.has_value());
  EXPECT_NE(third->Hash, first->Hash);
  EXPECT_NE(third->Compact, first->Compact);
}

// Encode checks the canonical form itself and returns the rule's message unchanged.
TEST(CodecTest, RefusesInvalidFingerprints) {
  struct Case {
    Fingerprint fp;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{2, PlatformLinux, ArchitectureX8664, {}}, "unsupported schema version: 2"},
      {{1, 1, 1, {{3, StateUnavailable, {Sequential(0)}}}}, "non-available signal 3 has values"},
      {{1, 1, 1, {{2, 1, {}}, {1, 1, {}}}}, "available signal 2 has no values"},
      {{1, 1, 1, {{5, StateAvailable, {Sequential(1), Sequential(0)}}}},
       "signal 5 values are not unique and sorted"},
  };
  // Zero creations after all cases show that Validate runs before any compressor is made.
  g_created = 0;
  for (const Case& c : cases) {
    auto encoded = NewCodec().Encode(c.fp);
    ASSERT_FALSE(encoded.has_value()) << c.want;
    EXPECT_EQ(encoded.error().message(), c.want);
    // No cause means the validation message is returned as it is, not wrapped.
    EXPECT_EQ(encoded.error().cause(), nullptr) << c.want;
  }
  EXPECT_EQ(g_created, 0) << "no compressor is made for a fingerprint that fails validation";
}

TEST(CodecTest, IncompressibleLargestRecordIsTooLarge) {
  // Expects the compressed frame of this 4401-byte record to push the payload past the limit.
  auto encoded = NewCodec().Encode(EightByThirtyTwoRandom());
  ASSERT_FALSE(encoded.has_value());
  const std::string& message = encoded.error().message();
  const std::string prefix = "encoded payload too large: ";
  ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
  const std::string number = message.substr(prefix.size());
  ASSERT_FALSE(number.empty());
  // Digits only with no leading zero, so the size is written as a plain decimal number.
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << message;
  EXPECT_NE(number[0], '0') << message;
  EXPECT_GT(std::stoul(number), kMaxEncodedPayload) << message;
}

// The limit lies between a 2,560-byte and a 2,561-byte payload, that is a frame of 2,556 or 2,557
// bytes; the frame's content does not matter to this step.
TEST(CodecTest, PayloadLimit) {
  // 2556 frame bytes plus the four-byte CRC give 2560 payload bytes, and 2560 * 8 / 5 = 4096
  // base32hex characters, 0x1000.
  const Bytes at_limit(2556, 0x5A);
  auto text = compactText(at_limit);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(text->substr(0, 9), "QX1-1000-");
  // Expects 9 head characters, 4096 payload characters and 1023 dashes between 1024 groups of
  // four.
  EXPECT_EQ(text->size(), 5128u);

  // 2561 payload bytes make 20488 bits, which need 4098 characters, the last partly filled.
  auto over = compactText(Bytes(2557, 0x5A));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "encoded payload too large: 4098");

  // Together these show formatCompact accepts exactly 4096 characters and refuses 4097.
  EXPECT_TRUE(formatCompact(std::string(4096, 'A')).has_value());
  auto just_over = formatCompact(std::string(4097, 'A'));
  ASSERT_FALSE(just_over.has_value());
  EXPECT_EQ(just_over.error().message(), "encoded payload too large: 4097");
}

// The CRC-32C of "123456789" is E3069283, appended as E3 06 92 83; the 13 payload bytes give
// (8 * 13 + 4) div 5 = 21 characters, 0x15 (base32hex worked out with Python's b32hexencode).
TEST(CodecTest, CompactTextOfAFrame) {
  const std::string_view digits = "123456789";
  auto text = compactText(Bytes(digits.begin(), digits.end()));
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // The 21 characters group as five full groups of four and a last single character.
  EXPECT_EQ(*text, "QX1-0015-64P3-6D1L-6ORJ-GEF3-0Q98-6");
}

TEST(CodecTest, FormatCompact) {
  struct Case {
    std::string encoded;
    std::string want;
  };
  // The length field is the payload length in hexadecimal: 10 is 000A and 255 is 00FF.
  const std::vector<Case> cases = {
      {"ABCDEFGHIJ", "QX1-000A-ABCD-EFGH-IJ"},
      {"AB", "QX1-0002-AB"},
      {"ABCD", "QX1-0004-ABCD"},
      {std::string(255, 'V'), "QX1-00FF-" + group(std::string(255, 'V'), 4)},
  };
  for (const Case& c : cases) {
    auto text = formatCompact(c.encoded);
    ASSERT_TRUE(text.has_value()) << c.encoded;
    EXPECT_EQ(*text, c.want) << c.encoded;
  }
}

TEST(CodecTest, Group) {
  struct Case {
    std::string text;
    std::size_t size;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", 4, ""},
      {"A", 4, "A"},
      {"ABCD", 4, "ABCD"},
      {"ABCDE", 4, "ABCD-E"},
      {"ABCDEFGH", 4, "ABCD-EFGH"},
      {"ABCDEFGHI", 4, "ABCD-EFGH-I"},
      {"ABCDE", 1, "A-B-C-D-E"},
      {"ABCDE", 2, "AB-CD-E"},
      {"ABCDE", 0, "ABCDE"},
      // Offsets count bytes: the two-byte é starts at 0, so the next multiple of 4 is C at 4.
      {"\xC3\xA9"
       "ABCD",
       4,
       "\xC3\xA9"
       "AB-CD"},
      // A sequence that straddles a multiple of size gets no dash inside it, nor before it.
      {"ABC\xE2\x82\xAC"
       "DEF",
       4,
       "ABC\xE2\x82\xAC"
       "DE-F"},
      // Bytes that start no UTF-8 sequence become U+FFFD, one each.
      {"\xFF"
       "ABCD",
       4,
       "\xEF\xBF\xBD"
       "ABC-D"},
      {"AB\xC3", 2, "AB-\xEF\xBF\xBD"},
      {"\xC0\xAF", 4, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", 4, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(group(c.text, c.size), c.want) << "\"" << c.text << "\" size " << c.size;
  }
}

TEST(CodecTest, OneCompressorPerEncodeReleasedBeforeReturn) {
  const Codec codec = NewCodec();
  g_created = 0;
  g_freed = 0;
  // Each Encode makes one compressor and frees it before returning, so both counters advance by
  // one per call.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(codec.Encode(WorkedExample()).has_value());
    EXPECT_EQ(g_created, i);
    EXPECT_EQ(g_freed, i);
  }
  // This record fails after compression, at the size check, yet its compressor is still created
  // and freed.
  EXPECT_FALSE(codec.Encode(EightByThirtyTwoRandom()).has_value());
  EXPECT_EQ(g_created, 4);
  EXPECT_EQ(g_freed, 4) << "the compressor is released on the error path too";
}

TEST(CodecTest, CompressorFailures) {
  g_fail_create = true;
  // unique_ptr never calls its deleter on null, so only the creation error surfaces, wrapped
  // around its cause.
  auto created = NewCodec().Encode(WorkedExample());
  g_fail_create = false;
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().message(), "create zstd encoder: cannot allocate compression context");
  ASSERT_NE(created.error().cause(), nullptr);
  EXPECT_EQ(created.error().cause()->message(), "cannot allocate compression context");

  // Reset here so the count reflects only the compress failure.
  g_freed = 0;
  g_fail_compress = true;
  auto compressed = NewCodec().Encode(WorkedExample());
  g_fail_compress = false;
  ASSERT_FALSE(compressed.has_value());
  EXPECT_EQ(compressed.error().message(),
            std::string("compress CBOR record: ") +
                ZSTD_getErrorName(static_cast<size_t>(-ZSTD_error_memory_allocation)));
  ASSERT_NE(compressed.error().cause(), nullptr);
  // The compressor is freed even though compression failed.
  EXPECT_EQ(g_freed, 1);
}

}  // namespace
}  // namespace nodestamp::codec
