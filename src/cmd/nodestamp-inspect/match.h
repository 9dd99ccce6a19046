// The match command of nodestamp-inspect: which enrolled machine each fingerprint comes from.
#pragma once

#include <cstddef>
#include <cstdio>

#include "cmd/nodestamp-inspect/arguments.h"

namespace nodestamp::inspectcmd {

// match: 0 when every query matched exactly one name, 1 when one matched none or several, 2 on
// trouble. Queries are the operands after the inventory, or the lines of in when there is none;
// an INVENTORY of "-" is read from in.
int RunMatch(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace nodestamp::inspectcmd
