/*
 * Checks and builds the canonical form of a fingerprint. Validate walks the header and then each
 * signal in order and returns the message of the first rule broken, so the order of its checks
 * decides which error callers see. Canonicalize sorts and de-duplicates a copy, then relies on
 * Validate for everything sorting cannot repair. Two local helpers assemble the error texts and
 * print codes in decimal.
 */
#include "domain/fingerprint/types.h"

#include <algorithm>
#include <bitset>
#include <string>

#include "domain/hex.h"
namespace nodestamp {
namespace {

Error Numbered(const char* prefix, unsigned number) {
  return Error(std::string(prefix) + std::to_string(number));
}

// Puts the type between two fixed texts, as in "available signal 3 has no values".
Error SignalMessage(const char* before, unsigned type, const char* after) {
  return Error(std::string(before) + std::to_string(type) + after);
}

}  // namespace

// Appends the 16 bytes in order through the shared hex helper, giving 32 lower-case digits.
std::string Digest::Hex() const {
  std::string text;
  AppendHex(text, bytes, HexCase::Lower);
  return text;
}

std::vector<SignalType> KnownSignalTypes() {
  return {SignalProductUUID, SignalMachineID,     SignalSystemDisk,    SignalMACAddresses,
          SignalBoardSerial, SignalChassisSerial, SignalProductSerial, SignalTPMEndorsementKey};
}

Result<void> Validate(const Fingerprint& fingerprint) {
  // Header codes come first: version 2 with platform 9 reports the version.
  if (fingerprint.Version != kSchemaVersion) {
    return std::unexpected(Numbered("unsupported schema version: ", fingerprint.Version));
  }
  if (fingerprint.Platform > kMaxPlatform) {
    return std::unexpected(Numbered("invalid platform: ", fingerprint.Platform));
  }
  if (fingerprint.Architecture > kMaxArchitecture) {
    return std::unexpected(Numbered("invalid architecture: ", fingerprint.Architecture));
  }
  // The count is checked before any signal is examined, so 65 copies of one type report too many
  // signals rather than a duplicate.
  if (fingerprint.Signals.size() > kMaxSignals) {
    return Fail("too many signals");
  }
  // One bit per type from 0 to 8. The range test below runs first, so no larger index reaches the
  // set.
  std::bitset<kMaxSignalType + 1> seen;
  const Signal* previous = nullptr;
  for (const Signal& signal : fingerprint.Signals) {
    const unsigned type = signal.Type;
    // Because types must be distinct and within 1 to 8, at most eight signals can pass.
    if (type == 0 || type > kMaxSignalType) {
      return std::unexpected(Numbered("invalid signal type: ", type));
    }
    // Duplicates are found before order is checked, so types 1, 3, 1 report a duplicate of 1
    // rather than an unsorted list.
    if (seen.test(type)) {
      return std::unexpected(Numbered("duplicate signal type: ", type));
    }
    seen.set(type);
    if (previous != nullptr && previous->Type >= signal.Type) {
      return Fail("signals are not canonically sorted");
    }
    if (signal.State > kMaxCollectionState) {
      return std::unexpected(Numbered("invalid collection state: ", signal.State));
    }
    if (signal.Values.size() > kMaxValuesPerSignal) {
      return std::unexpected(Numbered("too many values for signal ", type));
    }
    if (signal.State == StateAvailable && signal.Values.empty()) {
      return std::unexpected(SignalMessage("available signal ", type, " has no values"));
    }
    if (signal.State != StateAvailable && !signal.Values.empty()) {
      return std::unexpected(SignalMessage("non-available signal ", type, " has values"));
    }
    // Strict ascent under Digest's byte-wise comparison rejects both repeats and descents. A list
    // of zero or one digest passes.
    for (std::size_t i = 1; i < signal.Values.size(); ++i) {
      if (!(signal.Values[i - 1] < signal.Values[i])) {
        return std::unexpected(SignalMessage("signal ", type, " values are not unique and sorted"));
      }
    }
    previous = &signal;
  }
  return {};
}

Result<Fingerprint> Canonicalize(const Fingerprint& fingerprint) {
  Fingerprint result{fingerprint.Version, fingerprint.Platform, fingerprint.Architecture,
                     fingerprint.Signals};
  // Digest ordering compares unsigned bytes, first byte first, so sort followed by unique leaves
  // strictly ascending digests.
  for (Signal& signal : result.Signals) {
    std::sort(signal.Values.begin(), signal.Values.end());
    signal.Values.erase(std::unique(signal.Values.begin(), signal.Values.end()),
                        signal.Values.end());
  }
  // The sort is stable and merges nothing. Two signals of one type stay apart in input order, and
  // Validate then reports the duplicate. Values of non-available signals are kept, so such a
  // signal is still refused.
  std::stable_sort(result.Signals.begin(), result.Signals.end(),
                   [](const Signal& a, const Signal& b) { return a.Type < b.Type; });
  // The value limit is tested only after de-duplication, so 40 copies of one digest pass as one.
  if (auto valid = Validate(result); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return result;
}

}  // namespace nodestamp
