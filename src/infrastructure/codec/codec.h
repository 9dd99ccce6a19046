// The compact codec: a canonical fingerprint becomes its canonical CBOR record, the record's
// SHA-256 and the compact fingerprint text "QX1-LLLL-...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "application/service/service.h"
#include "domain/error.h"
#include "domain/fingerprint/types.h"
#include "infrastructure/codec/cbor.h"
#include "infrastructure/codec/compact_limits.h"

namespace nodestamp::codec {

class Codec final : public ::nodestamp::Codec {
 public:
  // Validates the fingerprint, then returns its compact text and the SHA-256 of its canonical CBOR
  // record. Each call makes and releases its own Zstandard compressor.
  [[nodiscard]] Result<EncodedFingerprint> Encode(const Fingerprint& fingerprint) const override;

 private:
  cborWriter cbor;
};

Codec NewCodec();

// The steps of Encode, each callable on its own.

// The CBOR image of a fingerprint: its codes and, per signal, its type, state and digests.
cborRoot toCBOR(const Fingerprint& fingerprint);

// Turns a Zstandard frame into the compact text: appends the frame's CRC-32C (most significant
// byte first), encodes the payload in base32hex and formats it with formatCompact.
[[nodiscard]] Result<std::string> compactText(std::span<const std::uint8_t> frame);

// "QX1-", the encoded payload's length in four upper-case hexadecimal digits, "-", and the payload
// in groups of four; an encoded payload longer than kMaxEncodedPayload is refused.
[[nodiscard]] Result<std::string> formatCompact(std::string_view encoded);

// The text with "-" before every character that starts at a positive byte offset divisible by
// size. Characters are UTF-8 sequences; a byte that starts none is written as U+FFFD. A size of 0
// leaves the text ungrouped.
std::string group(std::string_view text, std::size_t size);

}  // namespace nodestamp::codec
