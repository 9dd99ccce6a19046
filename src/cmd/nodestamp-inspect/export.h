// The export command of nodestamp-inspect: every fingerprint line of an inventory as a row for
// PostgreSQL's COPY, so that a table can be loaded from a file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/nodestamp-inspect/arguments.h"

namespace nodestamp::inspectcmd {

// export: writes "line<TAB>name<TAB>compact text" for each fingerprint line, in COPY's text
// format; 0 when written, 2 on trouble (a bad line, unless skipped). An INVENTORY of "-" is in.
int RunExport(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

// The text as a field of COPY's text format: backslash, tab, line feed and carriage return
// escaped as \\, \t, \n and \r.
std::string CopyField(std::string_view text);

}  // namespace nodestamp::inspectcmd
