// The decode command of nodestamp-inspect: one fingerprint's full JSON report.
#pragma once

#include <cstdio>

#include "cmd/nodestamp-inspect/arguments.h"

namespace nodestamp::inspectcmd {

// decode: prints the report that nodestamp --full-json-output prints for the fingerprint; 0 when
// written, 2 on trouble. Without an operand, the fingerprint is read from in.
int RunDecode(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace nodestamp::inspectcmd
