// The fingerprint record every unit exchanges: its header codes, its signals and their 16-byte
// digests, its canonical form and the messages of its rules.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "domain/error.h"

namespace nodestamp {

// The five codes, each an unsigned 8-bit number written as a bare decimal number in every output.
using SchemaVersion = std::uint8_t;
using Platform = std::uint8_t;
using Architecture = std::uint8_t;
using SignalType = std::uint8_t;
using CollectionState = std::uint8_t;

inline constexpr SchemaVersion kSchemaVersion = 1;
inline constexpr Platform PlatformLinux = 1;
inline constexpr Architecture ArchitectureX8664 = 1;
inline constexpr Architecture ArchitectureARM64 = 2;  // 64-bit Arm (AArch64)

inline constexpr SignalType SignalProductUUID = 1;
inline constexpr SignalType SignalMachineID = 2;
inline constexpr SignalType SignalSystemDisk = 3;
inline constexpr SignalType SignalMACAddresses = 4;
inline constexpr SignalType SignalBoardSerial = 5;
inline constexpr SignalType SignalChassisSerial = 6;
inline constexpr SignalType SignalProductSerial = 7;
inline constexpr SignalType SignalTPMEndorsementKey = 8;

inline constexpr CollectionState StateNotCollected = 0;
inline constexpr CollectionState StateAvailable = 1;
inline constexpr CollectionState StateUnavailable = 2;
inline constexpr CollectionState StateFailed = 3;

// A 16-byte keyed digest of one normalized identifier, ordered as unsigned bytes, first byte first.
struct Digest {
  std::array<std::uint8_t, 16> bytes{};

  // The 16 bytes as 32 lower-case hexadecimal digits, high half of each byte first.
  std::string Hex() const;

  friend auto operator<=>(const Digest&, const Digest&) = default;
};

// One signal: its type, how its collection went, and its digests (only when available).
struct Signal {
  SignalType Type = 0;
  CollectionState State = 0;
  std::vector<Digest> Values;

  friend bool operator==(const Signal&, const Signal&) = default;
};

// A canonical fingerprint has version 1, signals in strictly ascending type order and, in each
// signal, digests in strictly ascending byte order.
struct Fingerprint {
  SchemaVersion Version = 0;
  ::nodestamp::Platform Platform = 0;
  ::nodestamp::Architecture Architecture = 0;
  std::vector<Signal> Signals;

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// A fingerprint as the codec encodes it: its compact text and the SHA-256 of its canonical record.
struct EncodedFingerprint {
  std::string Compact;
  std::array<std::uint8_t, 32> Hash{};
};

// Bounds of the canonical form.
inline constexpr Platform kMaxPlatform = 3;
inline constexpr Architecture kMaxArchitecture = 4;
inline constexpr SignalType kMaxSignalType = 8;
inline constexpr CollectionState kMaxCollectionState = 3;
inline constexpr std::size_t kMaxSignals = 64;
inline constexpr std::size_t kMaxValuesPerSignal = 32;

// A new list of the eight known signal types, 1 to 8 in ascending order.
std::vector<SignalType> KnownSignalTypes();

// Checks the canonical form; the error names the first rule the fingerprint breaks.
[[nodiscard]] Result<void> Validate(const Fingerprint& fingerprint);

// Returns a copy of the fingerprint with each signal's digests sorted and de-duplicated and the
// signals sorted by type, provided that copy validates. The argument is not changed.
[[nodiscard]] Result<Fingerprint> Canonicalize(const Fingerprint& fingerprint);

}  // namespace nodestamp
