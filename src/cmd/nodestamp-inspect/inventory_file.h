// Reading the INVENTORY operand of the inventory commands: a file, or standard input for "-",
// with progress on a terminal and every skipped line said on standard error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "domain/error.h"
#include "fleet/inventory.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

// Reads the inventory named path, or in for "-". Under skip_invalid each left-out line is said on
// err as "SOURCE:LINE: message".
[[nodiscard]] Result<Inventory> LoadInventory(std::string_view path, bool skip_invalid,
                                              std::FILE* in, std::FILE* err);

// Says how many invalid lines were skipped, when there were any.
void SaySkipped(std::FILE* err, std::size_t skipped);

}  // namespace nodestamp::inspectcmd
