// Base32 with the extended-hex alphabet "0123456789ABCDEFGHIJKLMNOPQRSTUV", never padded: five
// bytes become eight characters, most significant bits first, and a last group of 1, 2, 3 or 4
// bytes becomes 2, 4, 5 or 7 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.h"

namespace nodestamp::codec {

// The number of characters that n bytes encode to: (8n + 4) div 5.
constexpr std::size_t Base32HexEncodedLen(std::size_t n) { return (8 * n + 4) / 5; }

// Encodes data without pad characters.
std::string Base32HexEncode(std::span<const std::uint8_t> data);

// Decodes text written by Base32HexEncode, and only such text: upper-case alphabet characters, no
// "=", a length that some byte count encodes to, and zero bits after the last whole byte.
[[nodiscard]] Result<std::vector<std::uint8_t>> Base32HexDecode(std::string_view text);

// The same, into out, which holds at least text.size() * 5 / 8 bytes; returns the number of bytes
// written. For callers that decode many texts and keep one buffer.
[[nodiscard]] Result<std::size_t> Base32HexDecodeInto(std::string_view text,
                                                      std::span<std::uint8_t> out);

}  // namespace nodestamp::codec
