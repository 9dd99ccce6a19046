// The fingerprint record every unit exchanges, its canonical form and the messages of its rules.
// The record itself is part of the public API (nodestamp/fingerprint.h).
#pragma once

#include <nodestamp/fingerprint.h>

#include <cstddef>
#include <vector>

#include "domain/error.h"

namespace nodestamp {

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
