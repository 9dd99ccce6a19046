/*
 * Yields false for no arguments, true for exactly the one flag, and fails on any other list.
 */
#include "infrastructure/cli/options.h"

namespace nodestamp::cli {

Result<bool> Parse(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return false;
  if (arguments.size() == 1 && arguments[0] == "--full-json-output") return true;
  return Fail("unsupported argument");
}

}  // namespace nodestamp::cli
