// The compare command of nodestamp-inspect: two fingerprints, signal by signal, under a policy.
#pragma once

#include <cstdio>

#include "cmd/nodestamp-inspect/arguments.h"

namespace nodestamp::inspectcmd {

// compare: prints the table (or with --json one object) of OLD against NEW and the decision;
// 0 for the same machine, 1 for different machines, 2 on trouble. One operand may be "-", in.
int RunCompare(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace nodestamp::inspectcmd
