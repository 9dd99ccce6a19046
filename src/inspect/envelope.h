// The outer layer of a compact fingerprint text: the prefix, the length field, the payload grouped
// by dashes in base32hex, and the CRC-32C trailer that guards the Zstandard frame inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "domain/error.h"
#include "infrastructure/codec/compact_limits.h"

namespace nodestamp::inspect {

// The longest compact text: "QX1-", four digits, "-", and 4,096 characters in groups of four.
inline constexpr std::size_t kMaxCompactText = 9 + 4096 + 4095 / 4;

// The most bytes an encoded payload decodes to: the frame and its four-byte CRC-32C.
inline constexpr std::size_t kMaxPayload = codec::kMaxEncodedPayload * 5 / 8;

// Checks the text's prefix, length field, dashes, alphabet and CRC-32C, and writes the payload
// into payload; returns the size of the frame, which starts the payload, its trailer left out.
// Works in buffers on the stack, so it allocates nothing until it fails.
[[nodiscard]] Result<std::size_t> OpenEnvelope(std::string_view compact,
                                               std::span<std::uint8_t, kMaxPayload> payload);

}  // namespace nodestamp::inspect
