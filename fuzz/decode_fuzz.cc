// Feeds hostile input to the decoder of compact texts. Three ways in, chosen by the input's first
// bytes: a text starting with "QX" is decoded as it is; bytes starting with the Zstandard magic
// number are taken as a frame and given a correct CRC-32C and the text layout; any other bytes are
// taken as a CBOR record, compressed and wrapped the same way. The last two reach the layers behind
// the CRC-32C, which mutated text almost never passes.
//
// Whatever the input, decoding must not crash, never yields more than 4,401 decompressed bytes,
// and whenever it succeeds the fingerprint passes Validate, the canonical CBOR record written from
// it equals the decompressed bytes exactly, and its hash is the SHA-256 of those bytes.
#include <sodium/crypto_hash_sha256.h>
#include <zstd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "infrastructure/codec/cbor.h"
#include "infrastructure/codec/codec.h"
#include "inspect/decode.h"
#include "inspect/inspect.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool StartsWithFrameMagic(const std::uint8_t* data, std::size_t size) {
  return size >= 4 && data[0] == 0x28 && data[1] == 0xB5 && data[2] == 0x2F && data[3] == 0xFD;
}

// The compact text of a frame, or nothing when the frame is too large for one.
bool TextOfFrame(const Bytes& frame, std::string& text) {
  auto compact = nodestamp::codec::compactText(frame);
  if (!compact) return false;
  text = std::move(*compact);
  return true;
}

Bytes Compress(const std::uint8_t* data, std::size_t size) {
  // Level 1 keeps the fuzzer fast; the decoder accepts any conforming frame.
  Bytes frame(ZSTD_compressBound(size));
  const std::size_t written = ZSTD_compress(frame.data(), frame.size(), data, size, 1);
  Require(!ZSTD_isError(written));
  frame.resize(written);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nodestamp;
  std::string text;
  if (size >= 2 && data[0] == 'Q' && data[1] == 'X') {
    text.assign(reinterpret_cast<const char*>(data), size);
  } else if (StartsWithFrameMagic(data, size)) {
    if (!TextOfFrame(Bytes(data, data + size), text)) return 0;
  } else {
    // The record path also exercises the CBOR reader on its own.
    const std::span<const std::uint8_t> record(data, size);
    auto parsed = inspect::parseRecord(record);
    if (parsed) {
      const Bytes again = codec::cborWriter{}.Marshal(codec::toCBOR(*parsed));
      Require(again == Bytes(record.begin(), record.end()));
    }
    if (!TextOfFrame(Compress(data, size), text)) return 0;
  }

  const auto decoded = Decode(text);
  const auto record = inspect::unpackCompact(text);
  if (record) Require(record->size() <= inspect::kMaxRecordSize);
  if (!decoded) {
    // A refusal after unpacking and parsing can only come from the canonical form.
    if (record) {
      const auto parsed = inspect::parseRecord(*record);
      if (parsed) Require(!Validate(*parsed).has_value());
    }
    return 0;
  }
  Require(record.has_value());
  Require(Validate(decoded->Fingerprint).has_value());
  const Bytes canonical = codec::cborWriter{}.Marshal(codec::toCBOR(decoded->Fingerprint));
  Require(canonical == *record);
  std::array<std::uint8_t, 32> hash{};
  crypto_hash_sha256(hash.data(), record->data(), record->size());
  Require(hash == decoded->Hash);
  return 0;
}
