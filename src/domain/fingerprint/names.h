// The words users read for signal types, collection states and architectures, the same in every
// program, the C interface and the PostgreSQL extension.
#pragma once

#include <array>
#include <string_view>

#include "domain/fingerprint/types.h"

namespace nodestamp {

// By signal type, 1 to kMaxSignalType; index 0 unused.
inline constexpr std::array<std::string_view, kMaxSignalType + 1> kSignalNames = {
    "",
    "product-uuid",
    "machine-id",
    "system-disk",
    "mac-addresses",
    "board-serial",
    "chassis-serial",
    "product-serial",
    "tpm-endorsement-key",
};

inline std::string_view SignalName(SignalType type) {
  return type < kSignalNames.size() ? kSignalNames[type] : "unknown";
}

// The architecture a code stands for, as users name it; "unknown" for an unassigned code.
inline std::string_view ArchitectureName(Architecture architecture) {
  switch (architecture) {
    case ArchitectureX8664:
      return "x86-64";
    case ArchitectureARM64:
      return "arm64";
    default:
      return "unknown";
  }
}

inline std::string_view StateName(CollectionState state) {
  switch (state) {
    case StateNotCollected:
      return "not collected";
    case StateAvailable:
      return "available";
    case StateUnavailable:
      return "unavailable";
    case StateFailed:
      return "failed";
    default:
      return "unknown";
  }
}

}  // namespace nodestamp
