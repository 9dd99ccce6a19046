// The words nodestamp-inspect prints for signal types, collection states and architectures.
#pragma once

#include <array>
#include <string_view>

#include "domain/fingerprint/types.h"

namespace nodestamp::inspectcmd {

inline constexpr std::array<std::string_view, 9> kSignalNames = {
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

}  // namespace nodestamp::inspectcmd
