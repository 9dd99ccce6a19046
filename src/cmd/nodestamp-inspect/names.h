// The words nodestamp-inspect prints for signal types and collection states.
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
