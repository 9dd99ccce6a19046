// The clones command of nodestamp-inspect: names of an inventory that share an identity.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/nodestamp-inspect/arguments.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

// clones: 0 when there is neither a group nor a shared identifier, 1 when there is one or more,
// 2 on trouble. An INVENTORY of "-" is read from in.
int RunClones(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace nodestamp::inspectcmd
