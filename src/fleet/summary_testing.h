// A small inventory whose summary is known by construction, for the tests of the summary and of
// the summary command in its three forms.
//
// Eight names on twelve fingerprint lines (plus a comment and a blank line):
//   a1  twice, x86-64; the last sighting has its system disk replaced
//   a2  twice, x86-64; the last sighting has another product UUID
//   a3  twice, arm64; the first without a TPM, the last with one but without network addresses
//   u1  twice, every signal unavailable both times
//   f1  once, every signal failed
//   n1  once, nothing collected: types 1 to 4 not collected, 5 to 8 missing
//   c1, c2  once each, different machines sharing one machine identifier (a cloned identity)
//
// So, by each name's last line: every signal is available on 5 names (network addresses on 4),
// unavailable on 1 (network addresses on 2), failed on 1 and not collected on 1; architectures
// 1: 7 and 2: 1; platform 1: 8. Four names are resighted: each signal is absent on u1, the product
// UUID changed on a2, the disk on a1, the TPM appeared and the network addresses vanished on a3,
// and every other verdict is same. One clone group (c1, c2), a cloned identity.
#pragma once

#include <string>

#include "fleet/inventory_testing.h"

namespace nodestamp::fleet::testing {

inline constexpr Architecture kArchitectureArm64 = 2;

inline Fingerprint AllIn(CollectionState state, SignalType types = 8) {
  Fingerprint fp{1, PlatformLinux, ArchitectureX8664, {}};
  for (SignalType type = 1; type <= types; ++type) fp.Signals.push_back({type, state, {}});
  return fp;
}

inline Fingerprint Arm64(Fingerprint fp) {
  fp.Architecture = kArchitectureArm64;
  return fp;
}

inline std::string SummaryInventory() {
  const Fingerprint a1 = Machine(1);
  const Fingerprint a2 = Machine(2);
  const Fingerprint a3 = Arm64(Machine(3));
  return "# a fleet of eight names\n" +                              //
         CompactLine("a1", a1) +                                     //
         CompactLine("a2", a2) +                                     //
         CompactLine("a3", With(a3, SignalTPMEndorsementKey, {})) +  //
         CompactLine("u1", AllIn(StateUnavailable)) +                //
         CompactLine("c1", Machine(10)) +                            //
         "\n" +                                                      //
         CompactLine("c2", With(Machine(11), SignalMachineID, {Id(SignalMachineID, 10)})) +
         JsonLine("f1", AllIn(StateFailed)) +  //
         CompactLine("a1", With(a1, SignalSystemDisk, {Id(SignalSystemDisk, 1001)})) +
         AnsibleLine("n1", AllIn(StateNotCollected, 4)) +  //
         CompactLine("a2", With(a2, SignalProductUUID, {Id(SignalProductUUID, 1002)})) +
         CompactLine("u1", AllIn(StateUnavailable)) +  //
         CompactLine("a3", With(a3, SignalMACAddresses, {}));
}

}  // namespace nodestamp::fleet::testing
