// The text is checked whole before its frame is looked at, and each fault is named with its
// offset. A text without fault takes one pass that undoes the dashes and base32hex together; any
// fault sends it down the step-by-step path, which finds the first one and names it.
#include "inspect/envelope.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "infrastructure/codec/base32hex.h"
#include "infrastructure/codec/crc32c.h"

namespace nodestamp::inspect {
namespace {

using std::to_string;

constexpr std::string_view kPrefix = "QX1-";
constexpr std::size_t kLengthDigits = 4;
constexpr std::size_t kGroupSize = 4;
constexpr std::size_t kCrcSize = 4;

std::string Hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The value of four upper-case hexadecimal digits, or -1.
long ParseLengthField(std::string_view field) {
  if (field.size() != kLengthDigits) return -1;
  long value = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The encoded payload without its dashes: a "-" after every fourth character, none at the end.
// Writes into out, which holds at least dashed.size() characters; returns how many it wrote.
Result<std::size_t> RemoveDashes(std::string_view dashed, std::size_t offset, char* out) {
  std::size_t length = 0;
  std::size_t i = 0;
  // Whole groups with their dash, the dash not last; anything else is left to the loop below,
  // which names the fault.
  for (; i + 5 < dashed.size(); i += 5) {
    const char* group = dashed.data() + i;
    if (group[0] == '-' || group[1] == '-' || group[2] == '-' || group[3] == '-' ||
        group[4] != '-') {
      break;
    }
    std::memcpy(out + length, group, kGroupSize);
    length += kGroupSize;
  }
  std::size_t in_group = 0;  // characters of the current group seen so far
  for (; i < dashed.size(); ++i) {
    const char c = dashed[i];
    if (in_group == kGroupSize) {
      if (c != '-') return Fail("missing dash at offset " + to_string(offset + i));
      if (i + 1 == dashed.size()) return Fail("misplaced dash at offset " + to_string(offset + i));
      in_group = 0;
      continue;
    }
    if (c == '-') return Fail("misplaced dash at offset " + to_string(offset + i));
    out[length++] = c;
    ++in_group;
  }
  return length;
}

// Removes the dashes and undoes base32hex in one pass for a text without fault, writing into out,
// which holds at least length * 5 / 8 bytes; returns the number of bytes, or nothing when anything
// is amiss, which the step-by-step path then finds and names.
std::optional<std::size_t> RemoveDashesAndDecode(std::string_view dashed, std::size_t length,
                                                 std::span<std::uint8_t> out) {
  std::size_t i = 0;
  std::size_t bytes = 0;
  std::size_t chars = 0;
  // Two groups and their dashes make five bytes, while more text follows the second dash.
  char eight[8];
  for (; i + 10 < dashed.size() && chars + 8 <= length; i += 10) {
    const char* pair = dashed.data() + i;
    if (pair[4] != '-' || pair[9] != '-') return std::nullopt;
    std::memcpy(eight, pair, 4);
    std::memcpy(eight + 4, pair + 5, 4);
    if (!codec::Base32HexDecodeEight(eight, out.data() + bytes)) return std::nullopt;
    bytes += 5;
    chars += 8;
  }
  // At most two groups are left, without a dash after the last.
  const std::string_view rest = dashed.substr(i);
  std::size_t tail = 0;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if (k == 4) {
      if (rest[k] != '-' || rest.size() == 5) return std::nullopt;
      continue;
    }
    if (rest[k] == '-' || tail == 8) return std::nullopt;
    eight[tail++] = rest[k];
  }
  if (chars + tail != length) return std::nullopt;
  auto decoded = codec::Base32HexDecodeInto(std::string_view(eight, tail), out.subspan(bytes));
  if (!decoded) return std::nullopt;
  return bytes + *decoded;
}

}  // namespace

Result<std::size_t> OpenEnvelope(std::string_view compact,
                                 std::span<std::uint8_t, kMaxPayload> payload) {
  if (!compact.starts_with(kPrefix)) return Fail("missing prefix \"QX1-\"");
  if (compact.size() > kMaxCompactText) {
    return Fail("compact text too long: " + to_string(compact.size()) + " characters, at most " +
                to_string(kMaxCompactText));
  }
  const long length = ParseLengthField(compact.substr(kPrefix.size(), kLengthDigits));
  if (length < 0) return Fail("length field is not four upper-case hexadecimal digits");
  if (static_cast<std::size_t>(length) > codec::kMaxEncodedPayload) {
    return Fail("encoded payload too large: " + to_string(length));
  }
  const std::size_t separator = kPrefix.size() + kLengthDigits;
  if (compact.size() <= separator || compact[separator] != '-') {
    return Fail("missing \"-\" after the length field");
  }
  std::optional<std::size_t> payload_size = RemoveDashesAndDecode(
      compact.substr(separator + 1), static_cast<std::size_t>(length), payload);
  if (!payload_size) {
    std::array<char, kMaxCompactText> encoded;
    auto encoded_size = RemoveDashes(compact.substr(separator + 1), separator + 1, encoded.data());
    if (!encoded_size) return std::unexpected(std::move(encoded_size.error()));
    if (*encoded_size != static_cast<std::size_t>(length)) {
      return Fail("length field says " + to_string(length) +
                  " characters, the encoded payload has " + to_string(*encoded_size));
    }
    auto decoded =
        codec::Base32HexDecodeInto(std::string_view(encoded.data(), *encoded_size), payload);
    if (!decoded) {
      return std::unexpected(Error::Wrap("encoded payload", std::move(decoded.error())));
    }
    payload_size = *decoded;
  }
  if (*payload_size < kCrcSize) {
    return Fail("payload too short for its CRC-32C: " + to_string(*payload_size) + " bytes");
  }
  const std::span<const std::uint8_t> frame(payload.data(), *payload_size - kCrcSize);
  const auto trailer = std::span<const std::uint8_t>(payload).subspan(frame.size(), kCrcSize);
  const std::uint32_t want = static_cast<std::uint32_t>(trailer[0]) << 24 |
                             static_cast<std::uint32_t>(trailer[1]) << 16 |
                             static_cast<std::uint32_t>(trailer[2]) << 8 | trailer[3];
  const std::uint32_t got = codec::Crc32c(frame);
  if (got != want) {
    return Fail("CRC-32C mismatch: the trailer holds " + Hex32(want) + ", the frame gives " +
                Hex32(got));
  }
  return frame.size();
}

}  // namespace nodestamp::inspect
