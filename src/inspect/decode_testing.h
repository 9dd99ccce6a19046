// Fingerprints and compact texts for the tests of the decoder, the comparison and the program.
#pragma once

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "domain/fingerprint/types.h"
#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/codec.h"
#include "infrastructure/codec/codec_testing.h"

namespace nodestamp::inspect::testing {

using Bytes = std::vector<std::uint8_t>;

using codec::testing::FromHex;

inline Digest Filled(std::uint8_t byte) {
  Digest d;
  d.bytes.fill(byte);
  return d;
}

inline Digest Sequential(std::uint8_t first) {
  Digest d;
  for (std::size_t i = 0; i < d.bytes.size(); ++i)
    d.bytes[i] = static_cast<std::uint8_t>(first + i);
  return d;
}

// A generator of random-looking numbers (splitmix64) from a fixed seed.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
};

// count distinct random-looking digests in ascending order.
inline std::vector<Digest> RandomDigests(std::size_t count, SplitMix& random) {
  std::vector<Digest> out(count);
  for (Digest& d : out) {
    for (auto& byte : d.bytes) byte = static_cast<std::uint8_t>(random.Next());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Version 1, Linux, x86-64, product UUID available with the digest 00 01 .. 0F, types 2 to 8
// unavailable.
inline Fingerprint WorkedExample() {
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {{1, StateAvailable, {Sequential(0)}}}};
  for (SignalType type = 2; type <= 8; ++type) fp.Signals.push_back({type, StateUnavailable, {}});
  return fp;
}

// Every signal available with 32 digests that differ in one byte only: the largest record there
// is (4,401 bytes), yet it compresses far below the text limit.
inline Fingerprint LargestCompressible() {
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= 8; ++type) {
    Signal signal{type, StateAvailable, {}};
    for (std::uint8_t i = 0; i < 32; ++i) {
      Digest d = Filled(type);
      d.bytes[15] = i;
      signal.Values.push_back(d);
    }
    fp.Signals.push_back(signal);
  }
  return fp;
}

inline std::string Compact(const Fingerprint& fp) {
  auto encoded = codec::NewCodec().Encode(fp);
  if (!encoded) throw std::runtime_error(encoded.error().message());
  return encoded->Compact;
}

// One Zstandard frame of data at the default level, with or without the content size.
inline Bytes Compress(const Bytes& data, bool content_size = true) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, content_size ? 1 : 0);
  Bytes frame(ZSTD_compressBound(data.size()));
  if (content_size) {
    frame.resize(ZSTD_compress2(cctx, frame.data(), frame.size(), data.data(), data.size()));
  } else {
    // The streaming interface does not know the size ahead, so the header leaves it out.
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer out{frame.data(), frame.size(), 0};
    while (ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end) != 0) {
    }
    frame.resize(out.pos);
  }
  ZSTD_freeCCtx(cctx);
  return frame;
}

// The compact text of any frame bytes, with their correct CRC-32C.
inline std::string TextOfFrame(const Bytes& frame) {
  auto text = codec::compactText(frame);
  if (!text) throw std::runtime_error(text.error().message());
  return *text;
}

// The compact text of any CBOR bytes: compressed, CRC-32C appended, encoded.
inline std::string TextOfRecord(const Bytes& record) { return TextOfFrame(Compress(record)); }

// Random valid fingerprints: each known type present or not, in a random state, available ones
// with 1 to 4 random digests, so that every one fits the text limit.
inline std::vector<Fingerprint> RandomFingerprints(std::size_t count) {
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

// The payload bytes (frame and CRC trailer) that a valid compact text carries.
inline Bytes PayloadOf(const std::string& text) {
  std::string encoded;
  for (char c : text.substr(9)) {
    if (c != '-') encoded.push_back(c);
  }
  return *codec::Base32HexDecode(encoded);
}

inline std::string TextOfPayload(const Bytes& payload) {
  return *codec::formatCompact(codec::Base32HexEncode(payload));
}

// An input that must be refused with the message want.
template <typename Input>
struct Refusal {
  std::string name;
  Input input;
  std::string want;
};

// Checks each case against run, which returns a Result of any kind.
template <typename Input, typename Run>
void ExpectRefusals(const std::vector<Refusal<Input>>& cases, Run run) {
  for (const Refusal<Input>& c : cases) {
    const auto got = run(c.input);
    if (got.has_value()) {
      ADD_FAILURE() << c.name << ": accepted";
      continue;
    }
    EXPECT_EQ(got.error().message(), c.want) << c.name;
  }
}

}  // namespace nodestamp::inspect::testing
