// Base32 with the extended-hex alphabet "0123456789ABCDEFGHIJKLMNOPQRSTUV", never padded: five
// bytes become eight characters, most significant bits first, and a last group of 1, 2, 3 or 4
// bytes becomes 2, 4, 5 or 7 characters.
#pragma once

#include <array>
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

namespace base32hex_detail {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  for (std::uint8_t i = 0; i < 32; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

// The value of each character of the alphabet, kInvalid for any other.
inline constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace base32hex_detail

// Decodes the eight characters at in into five bytes at out, or returns false, having written
// nothing, when one of them is outside the alphabet. For decoders that walk a text themselves.
inline bool Base32HexDecodeEight(const char* in, std::uint8_t* out) {
  std::uint64_t group = 0;
  std::uint8_t seen = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    const std::uint8_t value = base32hex_detail::kDecode[static_cast<unsigned char>(in[k])];
    seen |= value;
    group = group << 5 | value;
  }
  if ((seen & 0xE0) != 0) return false;
  for (std::size_t k = 0; k < 5; ++k) out[k] = static_cast<std::uint8_t>(group >> (32 - 8 * k));
  return true;
}

}  // namespace nodestamp::codec
