// Reading one inventory line without copying its name, for the reader that decodes millions.
#pragma once

#include <optional>
#include <string_view>

#include "inspect/inspect.h"

namespace nodestamp::fleet {

// A decoded line whose name points into the line.
struct LineView {
  std::string_view Name;
  DecodedFingerprint Decoded;
};

// ParseInventoryLine, with the name left in the line; the hash of a compact text is computed only
// when asked for, and is zero otherwise (a JSON report's is always checked).
[[nodiscard]] Result<std::optional<LineView>> ReadInventoryLine(std::string_view line, bool hash);

// ReadInventoryLine without the hash, decoding into fingerprint and using the memory of what it
// held; gives the name, or nothing for a blank or comment line.
[[nodiscard]] Result<std::optional<std::string_view>> ReadInventoryLineInto(
    std::string_view line, Fingerprint& fingerprint);

// ParseQuery, in the same way.
[[nodiscard]] Result<std::optional<LineView>> ReadQueryLine(std::string_view line, bool hash);

}  // namespace nodestamp::fleet
