// Reading inventory lines and queries without copying their names, for the readers that decode
// millions, and the one line limit of inventories and queries.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "inspect/inspect.h"

namespace nodestamp::fleet {

// The longest line of an inventory or of a query, and what is said of a longer one.
inline constexpr std::size_t kMaxLine = std::size_t{1} << 20;
inline constexpr std::string_view kLineTooLong = "line longer than 1 MiB";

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

// Reads one query, as nodestamp-inspect match and the C interface both do: any inventory line
// form, or a bare fingerprint (compact text or JSON report), of at most kMaxLine bytes, the name
// left in the line. The hash of a compact text, which no answer shows, is not computed. Nothing
// for a blank or comment line.
[[nodiscard]] Result<std::optional<LineView>> ReadQuery(std::string_view line);

}  // namespace nodestamp::fleet
