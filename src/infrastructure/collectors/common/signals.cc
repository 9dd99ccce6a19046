/*
 * complete gives exactly one signal per known type from whatever a collector gathered, and
 * preferredMACs builds the MAC-address signal from an interface list. preferredMACs formats each
 * raw address as colon-separated hex for NormalizeMAC and sorts the results by the first raw
 * octet's administration bit.
 */
#include "infrastructure/collectors/common/signals.h"

#include "domain/fingerprint/normalize.h"
#include "domain/fingerprint/types.h"
#include "domain/hex.h"

namespace nodestamp::collectors {
namespace {

// Two lower-case hexadecimal digits per octet, separated by ":".
std::string addressText(const std::vector<std::uint8_t>& octets) {
  std::string text;
  text.reserve(octets.size() * 3);
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) text.push_back(':');
    // Formats one octet at a time, so {0x02, 0x42} becomes "02:42".
    AppendHex(text, std::span(&octets[i], 1), HexCase::Lower);
  }
  return text;
}

// The IEEE 802 universal/local bit of the first octet.
constexpr std::uint8_t kLocallyAdministered = 0x02;

}  // namespace

std::vector<RawSignal> complete(const std::vector<RawSignal>& signals) {
  std::vector<RawSignal> ordered;
  for (const SignalType type : KnownSignalTypes()) {
    const RawSignal* latest = nullptr;
    for (const RawSignal& signal : signals) {
      // There is no break, so the scan runs to the end and the last signal of a type wins.
      if (signal.Type == type) latest = &signal;
    }
    ordered.push_back(latest != nullptr ? *latest : RawSignal{type, StateNotCollected, {}});
  }
  return ordered;
}

RawSignal preferredMACs(const std::vector<networkInterface>& interfaces,
                        const std::function<bool(std::string_view name)>& excluded) {
  std::vector<std::string> universal;
  std::vector<std::string> local;
  for (const networkInterface& interface : interfaces) {
    if (interface.Loopback || interface.HardwareAddress.empty() || excluded(interface.Name)) {
      continue;
    }
    auto normalized = NormalizeMAC(addressText(interface.HardwareAddress));
    if (!normalized) continue;
    // The bit is tested on the raw first octet, not on the normalized text: 0x02 and 0x52 have it
    // set, while 0x00 and 0x3C do not.
    if ((interface.HardwareAddress[0] & kLocallyAdministered) != 0) {
      local.push_back(std::move(*normalized));
    } else {
      universal.push_back(std::move(*normalized));
    }
  }
  // Locally administered addresses are dropped whenever at least one universal address exists.
  std::vector<std::string> values = universal.empty() ? std::move(local) : std::move(universal);
  if (values.empty()) return RawSignal{SignalMACAddresses, StateUnavailable, {}};
  return RawSignal{SignalMACAddresses, StateAvailable, std::move(values)};
}

}  // namespace nodestamp::collectors
