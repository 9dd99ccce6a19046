// The canonical CBOR image of a fingerprint and the writer of its one layout.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace nodestamp::codec {

// One signal, written as an array of exactly three elements: type, state, list of byte strings.
struct cborSignal {
  std::uint8_t Type = 0;
  std::uint8_t State = 0;
  std::vector<std::array<std::uint8_t, 16>> Values;
};

// A fingerprint, written as a map with the unsigned keys 0 (Version), 1 (Platform),
// 2 (Architecture) and 3 (Signals), all four always present.
struct cborRoot {
  std::uint8_t Version = 0;
  std::uint8_t Platform = 0;
  std::uint8_t Architecture = 0;
  std::vector<cborSignal> Signals;
};

// CBOR major types used by the record.
inline constexpr std::uint8_t kMajorUnsigned = 0;
inline constexpr std::uint8_t kMajorBytes = 2;
inline constexpr std::uint8_t kMajorArray = 4;
inline constexpr std::uint8_t kMajorMap = 5;

// Appends the shortest head of the given major type and argument (RFC 8949 section 4.2.1).
void cborAppendHead(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t argument);

// Writes records under the canonical rules of RFC 7049 section 3.9: map keys in length-first then
// bytewise order, shortest heads, definite lengths only, no tags. Its layout is fixed, so it holds
// no settings and cannot fail.
class cborWriter {
 public:
  std::vector<std::uint8_t> Marshal(const cborRoot& root) const;
};

}  // namespace nodestamp::codec
