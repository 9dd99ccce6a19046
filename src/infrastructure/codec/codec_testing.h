// Byte helpers shared by the tests of the codec and of the decoder.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace nodestamp::codec::testing {

// Parses upper-case hexadecimal bytes separated by optional blanks, as in "A4 00 01".
inline std::vector<std::uint8_t> FromHex(std::string_view text) {
  std::vector<std::uint8_t> out;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ' ') continue;
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    if (++digits == 2) {
      out.push_back(static_cast<std::uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

}  // namespace nodestamp::codec::testing
