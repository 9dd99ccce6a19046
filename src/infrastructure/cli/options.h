// The command line: no argument, or exactly "--full-json-output".
#pragma once

#include <span>
#include <string_view>

#include "domain/error.h"

namespace nodestamp::cli {

// Returns the full-output flag for the arguments after the program's name; any list other than
// none or exactly "--full-json-output" is refused with "unsupported argument".
[[nodiscard]] Result<bool> Parse(std::span<const std::string_view> arguments);

}  // namespace nodestamp::cli
