// Machines and inventory lines for the tests of inventories and of the inventory commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "application/service/report.h"
#include "inspect/decode_testing.h"

namespace nodestamp::fleet::testing {

// The digest that stands for identifier id of signal type. Its first two bytes are a hash of both,
// so that fixture digests spread over an index's lookup buckets as real digests do; byte 2 is
// left constant for tests that vary it to make digests no entry holds.
inline Digest Id(SignalType type, std::uint32_t id) {
  Digest d;
  d.bytes.fill(0xA5);
  std::uint64_t z = (std::uint64_t{type} << 32 | id) * 0x9E3779B97F4A7C15;
  z ^= z >> 29;
  d.bytes[0] = static_cast<std::uint8_t>(z >> 56);
  d.bytes[1] = static_cast<std::uint8_t>(z >> 48);
  d.bytes[3] = type;
  for (int i = 0; i < 4; ++i) d.bytes[4 + i] = static_cast<std::uint8_t>(id >> (8 * i));
  return d;
}

// Machine id: Linux on x86-64 with every signal available, one digest each and two network
// addresses.
inline Fingerprint Machine(std::uint32_t id) {
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= 8; ++type) {
    Signal signal{type, StateAvailable, {Id(type, id)}};
    if (type == SignalMACAddresses) signal.Values.push_back(Id(type, id + 500000));
    std::sort(signal.Values.begin(), signal.Values.end());
    fp.Signals.push_back(signal);
  }
  return fp;
}

// The fingerprint with signal type's digests replaced; no digests makes it unavailable.
inline Fingerprint With(Fingerprint fp, SignalType type, std::vector<Digest> values) {
  std::sort(values.begin(), values.end());
  Signal& signal = fp.Signals[type - 1];
  signal.State = values.empty() ? StateUnavailable : StateAvailable;
  signal.Values = std::move(values);
  return fp;
}

inline std::string CompactLine(const std::string& name, const Fingerprint& fp) {
  return name + " " + inspect::testing::Compact(fp) + "\n";
}

// The full report that nodestamp --full-json-output prints, without its line feed.
inline std::string Report(const Fingerprint& fp) {
  const auto encoded = codec::NewCodec().Encode(fp);
  return *MarshalReport(toJSON(fp, *encoded));
}

inline std::string JsonLine(const std::string& name, const Fingerprint& fp) {
  return name + " " + Report(fp) + "\n";
}

inline std::string AnsibleLine(const std::string& name, const Fingerprint& fp) {
  return name + " | CHANGED | rc=0 | (stdout) " + inspect::testing::Compact(fp) + "\n";
}

}  // namespace nodestamp::fleet::testing
