// Hexadecimal text of bytes, two digits a byte, the high half first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nodestamp {

enum class HexCase { Lower, Upper };

// Appends the bytes to out as hexadecimal digits in the given letter case.
inline void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, HexCase letters) {
  const char* digits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out.reserve(out.size() + 2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
  }
}

}  // namespace nodestamp
