// The reader of a fingerprint's CBOR record.
#pragma once

#include <cstdint>
#include <span>

#include "domain/error.h"
#include "domain/fingerprint/types.h"

namespace nodestamp::inspect {

// Reads the one canonical CBOR layout of a fingerprint and nothing else: shortest heads, definite
// lengths, keys 0 to 3 in order, 16-byte digests, no bytes after the record. Does not Validate.
// The signals fingerprint holds and their digest arrays are used again for their memory; what it
// holds after a failure is unspecified.
[[nodiscard]] Result<void> ReadRecord(std::span<const std::uint8_t> record,
                                      Fingerprint& fingerprint);

}  // namespace nodestamp::inspect
