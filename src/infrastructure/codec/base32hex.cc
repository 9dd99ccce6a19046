#include "infrastructure/codec/base32hex.h"

#include <array>

namespace nodestamp::codec {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
using base32hex_detail::kDecode;
using base32hex_detail::kInvalid;

}  // namespace

std::string Base32HexEncode(std::span<const std::uint8_t> data) {
  std::string out(Base32HexEncodedLen(data.size()), '\0');
  char* dst = out.data();
  std::size_t i = 0;
  for (; i + 5 <= data.size(); i += 5) {
    const std::uint64_t group = static_cast<std::uint64_t>(data[i]) << 32 |
                                static_cast<std::uint64_t>(data[i + 1]) << 24 |
                                static_cast<std::uint64_t>(data[i + 2]) << 16 |
                                static_cast<std::uint64_t>(data[i + 3]) << 8 | data[i + 4];
    for (int k = 7; k >= 0; --k) *dst++ = kAlphabet[(group >> (5 * k)) & 0x1F];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint64_t group = 0;
    for (std::size_t k = 0; k < rest; ++k)
      group |= static_cast<std::uint64_t>(data[i + k]) << (32 - 8 * k);
    const std::size_t chars = Base32HexEncodedLen(rest);
    for (std::size_t k = 0; k < chars; ++k) *dst++ = kAlphabet[(group >> (35 - 5 * k)) & 0x1F];
  }
  return out;
}

Result<std::size_t> Base32HexDecodeInto(std::string_view text, std::span<std::uint8_t> out) {
  // A last group of 1, 3 or 6 characters holds no whole byte that a shorter group could not.
  const std::size_t tail = text.size() % 8;
  if (tail == 1 || tail == 3 || tail == 6) {
    return Fail("invalid base32hex length: " + std::to_string(text.size()));
  }
  std::size_t length = 0;
  std::size_t i = 0;
  // Whole groups of eight characters make five bytes; a group with a character outside the
  // alphabet (its value has the high bit set) is left to the loop below, which names it.
  for (; i + 8 <= text.size(); i += 8) {
    if (!Base32HexDecodeEight(text.data() + i, out.data() + length)) break;
    length += 5;
  }
  std::uint64_t bits = 0;
  unsigned count = 0;
  for (; i < text.size(); ++i) {
    const std::uint8_t value = kDecode[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) {
      return Fail("invalid base32hex character at offset " + std::to_string(i));
    }
    bits = (bits << 5) | value;
    count += 5;
    if (count >= 8) {
      count -= 8;
      out[length++] = static_cast<std::uint8_t>(bits >> count);
    }
  }
  if ((bits & ((std::uint64_t{1} << count) - 1)) != 0) {
    return Fail("non-zero padding bits at the end of base32hex text");
  }
  return length;
}

Result<std::vector<std::uint8_t>> Base32HexDecode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() * 5 / 8);
  auto length = Base32HexDecodeInto(text, out);
  if (!length) return std::unexpected(std::move(length.error()));
  out.resize(*length);
  return out;
}

}  // namespace nodestamp::codec
