// Checking a fingerprint someone received: decoding its compact text strictly, and comparing two
// fingerprints signal by signal to decide, under a policy, whether they come from one machine.
// Doing the same against a whole inventory of enrolled machines is fleet/inventory.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.h"
#include "domain/fingerprint/types.h"

namespace nodestamp {

// A fingerprint recovered from its compact text, with the SHA-256 of its canonical CBOR record.
struct DecodedFingerprint {
  ::nodestamp::Fingerprint Fingerprint;
  std::array<std::uint8_t, 32> Hash{};
};

// Decodes a compact fingerprint text ("QX1-LLLL-XXXX-..."), the exact inverse of the encoder. The
// text must be exactly what an encoder writes: no white space, no line end, upper-case letters.
// Every layer is checked (prefix, length field, grouping, alphabet, CRC-32C, one Zstandard frame of
// at most 4,401 bytes once decompressed, a canonical CBOR record, the canonical form); the error
// names the first thing that is wrong, and nothing is returned in part.
[[nodiscard]] Result<DecodedFingerprint> Decode(std::string_view compact);

// What happened to one signal type between an old and a new fingerprint.
enum class Verdict : std::uint8_t {
  Same,      // available in both, and the two share at least one digest
  Changed,   // available in both, with no digest in common
  Appeared,  // available only in the new fingerprint
  Vanished,  // available only in the old fingerprint
  Absent,    // available in neither
};

// "same", "changed", "appeared", "vanished" or "absent".
std::string_view VerdictName(Verdict verdict);

struct SignalComparison {
  SignalType Type = 0;
  ::nodestamp::Verdict Verdict = Verdict::Absent;
  CollectionState OldState = StateNotCollected;  // StateNotCollected when the type is missing
  CollectionState NewState = StateNotCollected;
  std::size_t OldValues = 0;  // digests in the old signal
  std::size_t NewValues = 0;  // digests in the new signal
  std::size_t Shared = 0;     // digests found in both

  friend bool operator==(const SignalComparison&, const SignalComparison&) = default;
};

// How many signal types ended with each verdict.
struct ComparisonSummary {
  std::size_t Same = 0;
  std::size_t Changed = 0;
  std::size_t Appeared = 0;
  std::size_t Vanished = 0;
  std::size_t Absent = 0;

  // Counts one more signal type with the verdict.
  void Add(Verdict verdict);

  friend bool operator==(const ComparisonSummary&, const ComparisonSummary&) = default;
};

struct Comparison {
  std::vector<SignalComparison> Signals;  // one per known signal type, 1 to 8, in type order
  ComparisonSummary Summary;
  bool SamePlatform = false;      // both fingerprints carry the same platform code
  bool SameArchitecture = false;  // both fingerprints carry the same architecture code
};

// Compares two fingerprints signal by signal over the eight known types. A type missing from a
// fingerprint counts as not available there. Digests are compared as sets, for every type alike.
Comparison Compare(const Fingerprint& before, const Fingerprint& after);

// When two fingerprints count as the same machine: the platform and architecture codes agree, at
// least MinSame signal types are the same, and none of the types in NeverChanged has changed.
// Appearing and vanishing signals (a source that became readable or unreadable) break no rule.
struct Policy {
  std::size_t MinSame = 2;
  std::vector<SignalType> NeverChanged = {SignalProductUUID, SignalTPMEndorsementKey};
};

// The default policy: at least two signals the same, and neither the product UUID nor the TPM
// endorsement key changed.
Policy DefaultPolicy();

struct Decision {
  bool SameMachine = false;
  std::string Reason;  // why, in a few words: "6 signals the same", "signal 1 changed", ...
};

// Applies the policy to a comparison.
Decision Decide(const Comparison& comparison, const Policy& policy);

}  // namespace nodestamp
