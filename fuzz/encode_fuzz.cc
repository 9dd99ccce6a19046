// Builds an arbitrary fingerprint from the input and runs Validate, Canonicalize and Encode on it.
//   - Encode agrees with Validate: it fails with Validate's own message when Validate refuses, and
//     otherwise succeeds unless the encoded payload is too large.
//   - A successful Encode's compact text is taken apart again (prefix, length field, groups of
//     four, base32hex, CRC-32C trailer, one Zstandard frame) and must give back exactly the
//     canonical CBOR record written here from the record layout, whose SHA-256 is the hash.
//   - Canonicalize leaves its argument alone, returns a fingerprint that validates and that it
//     returns unchanged, holds per type the same distinct digests, and returns a valid argument
//     as it is; when it fails it fails as Validate does on the sorted copy.
#include <sodium/crypto_hash_sha256.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/fingerprint/types.h"
#include "fuzz_input.h"
#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/codec.h"
#include "infrastructure/codec/crc32c.h"

namespace {

using nodestamp::Digest;
using nodestamp::Fingerprint;
using nodestamp::Signal;

using nodestamp::fuzzing::reader;
using nodestamp::fuzzing::require;

// Small numbers most of the time, so that valid fingerprints are common, but every byte value
// is reachable.
std::uint8_t code(reader& in) {
  const std::uint8_t b = in.byte();
  return (b & 0x80) != 0 ? b : b % 5;
}

// A digest from a small pool (so repeats and order are exercised) or from raw input bytes.
Digest digest(reader& in) {
  Digest d;
  const std::uint8_t how = in.byte();
  if ((how & 0x80) == 0) {
    d.bytes.fill(how & 0x07);
    d.bytes[15] = static_cast<std::uint8_t>(how >> 3);
  } else {
    for (auto& b : d.bytes) b = in.byte();
  }
  return d;
}

Fingerprint fingerprint(reader& in) {
  Fingerprint fp;
  fp.Version = in.byte() < 0xF0 ? 1 : in.byte();
  fp.Platform = code(in);
  fp.Architecture = code(in);
  // Now and then more signals than the canonical form allows at all.
  const std::uint8_t count = in.byte();
  const std::size_t signals = count >= 0xFC ? 62 + (count - 0xFC) : count % 12;
  for (std::size_t i = 0; i < signals && !in.empty(); ++i) {
    Signal s;
    s.Type = in.byte() < 0xF8 ? static_cast<std::uint8_t>(i + 1) : in.byte();
    if (in.byte() >= 0xE0) s.Type = static_cast<std::uint8_t>(in.byte() % 10);
    s.State = code(in);
    const std::size_t values = in.byte() % 40;
    for (std::size_t j = 0; j < values; ++j) s.Values.push_back(digest(in));
    if (in.byte() < 0xC0) {
      std::sort(s.Values.begin(), s.Values.end());
      s.Values.erase(std::unique(s.Values.begin(), s.Values.end()), s.Values.end());
    }
    fp.Signals.push_back(std::move(s));
  }
  return fp;
}

// The canonical record of a fingerprint that validates, written from the layout table.
std::vector<std::uint8_t> record(const Fingerprint& fp) {
  std::vector<std::uint8_t> out = {0xA4,        0x00, fp.Version,      0x01,
                                   fp.Platform, 0x02, fp.Architecture, 0x03};
  out.push_back(static_cast<std::uint8_t>(0x80 + fp.Signals.size()));
  for (const Signal& s : fp.Signals) {
    out.insert(out.end(), {0x83, s.Type, s.State});
    if (s.Values.size() < 24) {
      out.push_back(static_cast<std::uint8_t>(0x80 + s.Values.size()));
    } else {
      out.insert(out.end(), {0x98, static_cast<std::uint8_t>(s.Values.size())});
    }
    for (const Digest& d : s.Values) {
      out.push_back(0x50);
      out.insert(out.end(), d.bytes.begin(), d.bytes.end());
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes a compact text apart and returns the record inside it; aborts on any flaw.
std::vector<std::uint8_t> decodeCompact(std::string_view text) {
  require(text.size() >= 9 && text.starts_with("QX1-") && text[8] == '-');
  std::size_t length = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    const int digit = hexDigit(text[i]);
    require(digit >= 0);
    length = length * 16 + static_cast<std::size_t>(digit);
  }
  require(length >= 1 && length <= nodestamp::codec::kMaxEncodedPayload);
  const std::string_view grouped = text.substr(9);
  require(grouped.size() == length + (length - 1) / 4);
  require(grouped.starts_with("52QI-VV"));
  std::string encoded;
  for (std::size_t i = 0; i < grouped.size(); ++i) {
    if (i % 5 == 4) {
      require(grouped[i] == '-');
    } else {
      require(grouped[i] != '-');
      encoded.push_back(grouped[i]);
    }
  }
  require(encoded.size() == length);
  auto payload = nodestamp::codec::Base32HexDecode(encoded);
  require(payload.has_value());
  require(nodestamp::codec::Base32HexEncodedLen(payload->size()) == length);
  require(payload->size() > 4);
  const std::span<const std::uint8_t> frame(payload->data(), payload->size() - 4);
  const std::uint32_t crc = nodestamp::codec::Crc32c(frame);
  for (int i = 0; i < 4; ++i) {
    require((*payload)[frame.size() + i] == static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  }
  require(ZSTD_findFrameCompressedSize(frame.data(), frame.size()) == frame.size());
  std::vector<std::uint8_t> out(8192);
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  require(!ZSTD_isError(n));
  out.resize(n);
  return out;
}

void checkEncode(const nodestamp::codec::Codec& codec, const Fingerprint& fp) {
  const auto valid = nodestamp::Validate(fp);
  const auto encoded = codec.Encode(fp);
  if (!valid) {
    require(!encoded && encoded.error().message() == valid.error().message());
    return;
  }
  if (!encoded) {
    require(encoded.error().message().starts_with("encoded payload too large: "));
    return;
  }
  const std::vector<std::uint8_t> want = record(fp);
  require(decodeCompact(encoded->Compact) == want);
  std::array<std::uint8_t, 32> hash{};
  crypto_hash_sha256(hash.data(), want.data(), want.size());
  require(encoded->Hash == hash);
}

// The distinct digests of each signal type, over all signals of that type.
std::set<std::pair<std::uint8_t, Digest>> digestsByType(const Fingerprint& fp) {
  std::set<std::pair<std::uint8_t, Digest>> out;
  for (const Signal& s : fp.Signals) {
    for (const Digest& d : s.Values) out.emplace(s.Type, d);
  }
  return out;
}

void checkCanonicalize(const nodestamp::codec::Codec& codec, const Fingerprint& fp) {
  const Fingerprint before = fp;
  const auto canonical = nodestamp::Canonicalize(fp);
  require(fp == before);
  if (!canonical) {
    const std::string& message = canonical.error().message();
    require(message != "signals are not canonically sorted");
    require(message.find("values are not unique and sorted") == std::string::npos);
    return;
  }
  require(nodestamp::Validate(*canonical).has_value());
  require(canonical->Version == fp.Version && canonical->Platform == fp.Platform &&
          canonical->Architecture == fp.Architecture);
  require(canonical->Signals.size() == fp.Signals.size());
  require(digestsByType(*canonical) == digestsByType(fp));
  if (nodestamp::Validate(fp)) require(*canonical == fp);
  const auto again = nodestamp::Canonicalize(*canonical);
  require(again.has_value() && *again == *canonical);
  checkEncode(codec, *canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const nodestamp::codec::Codec codec = nodestamp::codec::NewCodec();
  reader in(data, size);
  const Fingerprint fp = fingerprint(in);
  checkEncode(codec, fp);
  checkCanonicalize(codec, fp);
  return 0;
}
