// Routines shared by collectors: putting collected signals into the canonical type order, and
// choosing the preferred network hardware addresses from an interface list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "application/service/service.h"

namespace nodestamp::collectors {

// One network interface as the platform enumerates it.
struct networkInterface {
  std::string Name;
  bool Loopback = false;
  std::vector<std::uint8_t> HardwareAddress;  // empty when the interface has none

  friend bool operator==(const networkInterface&, const networkInterface&) = default;
};

// One signal per known type, in ascending type order: a later signal of a type replaces an earlier
// one, a type without a signal gets StateNotCollected, and unknown types are dropped.
std::vector<RawSignal> complete(const std::vector<RawSignal>& signals);

// Signal 4 from the interfaces in enumeration order: loopback, address-less and excluded
// interfaces and addresses the normalizer refuses are left out; universally administered
// addresses win over locally administered ones, and the two are never mixed. excluded is asked
// only about interfaces that are neither loopback nor address-less.
RawSignal preferredMACs(const std::vector<networkInterface>& interfaces,
                        const std::function<bool(std::string_view name)>& excluded);

}  // namespace nodestamp::collectors
