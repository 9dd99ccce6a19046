// Reading one inventory line without copying its name, for the reader that decodes millions.
#pragma once

#include <nodestamp/inspect.h>

#include <optional>
#include <string_view>

namespace nodestamp::fleet {

// A decoded line whose name points into the line.
struct LineView {
  std::string_view Name;
  DecodedFingerprint Decoded;
};

// ParseInventoryLine, with the name left in the line.
[[nodiscard]] Result<std::optional<LineView>> ReadInventoryLine(std::string_view line);

}  // namespace nodestamp::fleet
