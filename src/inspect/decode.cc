// The decoder undoes the encoder's layers from the outside in and refuses anything the encoder
// would not have written. Each layer is checked whole before the next is looked at: the text
// envelope (prefix, length field, dashes, base32hex, the CRC-32C trailer), the one Zstandard
// frame, the CBOR record. Memory never depends on what the input announces: the text is at most
// 5,128 characters, and the frame is decompressed in one call into a fixed buffer of 4,401 bytes,
// the largest valid record. Every step works in buffers on the stack, so a decode allocates
// nothing until it fails.
#include "inspect/decode.h"

#include <sodium/crypto_hash_sha256.h>

#include "inspect/envelope.h"
#include "inspect/frame.h"
#include "inspect/record_reader.h"

namespace nodestamp {
namespace inspect {
namespace {

// Unpacks a compact text into record; returns the record's size.
Result<std::size_t> UnpackInto(std::string_view compact,
                               std::span<std::uint8_t, kMaxRecordSize> record) {
  std::array<std::uint8_t, kMaxPayload> payload;
  auto frame_size = OpenEnvelope(compact, payload);
  if (!frame_size) return std::unexpected(std::move(frame_size.error()));
  return DecompressFrame(std::span<const std::uint8_t>(payload.data(), *frame_size), record);
}

}  // namespace

Result<std::vector<std::uint8_t>> unpackCompact(std::string_view compact) {
  std::array<std::uint8_t, kMaxRecordSize> record;
  auto size = UnpackInto(compact, record);
  if (!size) return std::unexpected(std::move(size.error()));
  return std::vector<std::uint8_t>(record.begin(),
                                   record.begin() + static_cast<std::ptrdiff_t>(*size));
}

Result<Fingerprint> parseRecord(std::span<const std::uint8_t> record) {
  Fingerprint fingerprint;
  if (auto read = ReadRecord(record, fingerprint); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return fingerprint;
}

Result<void> decodeFingerprintInto(std::string_view compact, Fingerprint& fingerprint,
                                   std::array<std::uint8_t, 32>* hash) {
  std::array<std::uint8_t, kMaxRecordSize> buffer;
  auto size = UnpackInto(compact, buffer);
  if (!size) return std::unexpected(std::move(size.error()));
  const std::span<const std::uint8_t> record(buffer.data(), *size);
  if (auto read = ReadRecord(record, fingerprint); !read) return read;
  if (auto valid = Validate(fingerprint); !valid) return valid;
  if (hash != nullptr) crypto_hash_sha256(hash->data(), record.data(), record.size());
  return {};
}

Result<Fingerprint> decodeFingerprint(std::string_view compact,
                                      std::array<std::uint8_t, 32>* hash) {
  Fingerprint fingerprint;
  if (auto decoded = decodeFingerprintInto(compact, fingerprint, hash); !decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  return fingerprint;
}

}  // namespace inspect

Result<DecodedFingerprint> Decode(std::string_view compact) {
  DecodedFingerprint decoded;
  auto fingerprint = inspect::decodeFingerprint(compact, &decoded.Hash);
  if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
  decoded.Fingerprint = std::move(*fingerprint);
  return decoded;
}

}  // namespace nodestamp
