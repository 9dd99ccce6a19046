// The strict decoder of compact fingerprint texts, in two stages that the tests and the fuzzer
// reach on their own: the text down to the CBOR record, and the record to a fingerprint.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "domain/error.h"
#include "domain/fingerprint/types.h"
#include "inspect/envelope.h"
#include "inspect/frame.h"
#include "inspect/inspect.h"

namespace nodestamp::inspect {

// Checks the text, its length field, grouping, alphabet, CRC-32C and its one Zstandard frame, and
// returns the decompressed bytes, never more than kMaxRecordSize of them.
[[nodiscard]] Result<std::vector<std::uint8_t>> unpackCompact(std::string_view compact);

// Reads the one canonical CBOR layout of a fingerprint and nothing else: shortest heads, definite
// lengths, keys 0 to 3 in order, 16-byte digests, no bytes after the record. Does not Validate.
[[nodiscard]] Result<Fingerprint> parseRecord(std::span<const std::uint8_t> record);

// Decode, with the SHA-256 of the record written to hash only when hash is not null: a reader of
// a million fingerprints that has no use for the hash saves a sixth of the work.
[[nodiscard]] Result<Fingerprint> decodeFingerprint(std::string_view compact,
                                                    std::array<std::uint8_t, 32>* hash);

// decodeFingerprint into fingerprint, using again the memory of the signals it holds, so that a
// reader that decodes line after line into one fingerprint allocates nothing once it has grown.
// What fingerprint holds after a failure is unspecified.
[[nodiscard]] Result<void> decodeFingerprintInto(std::string_view compact, Fingerprint& fingerprint,
                                                 std::array<std::uint8_t, 32>* hash);

}  // namespace nodestamp::inspect
