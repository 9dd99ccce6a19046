// The summary command of nodestamp-inspect: a fleet at a glance, as a few lines of text, one JSON
// object or one self-contained HTML page.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/nodestamp-inspect/arguments.h"
#include "cmd/nodestamp-inspect/command.h"
#include "domain/fingerprint/types.h"
#include "fleet/summary.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

// summary: 0 when the summary was written, 2 on trouble. An INVENTORY of "-" is read from in. The
// page of --html is created before accepted is called; without --html the summary goes to out.
int RunSummary(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err,
               ArgumentsAccepted accepted);

// The text form: a few lines a person reads at a glance.
std::string SummaryText(const fleet::Summary& summary);

// A count with thousands separators: 1234567 is "1,234,567".
std::string ThousandsSeparated(std::size_t n);

// An architecture code with its name where it has one: "1 x86-64", "2 arm64", "4".
std::string ArchitectureText(Architecture code);

// A platform code with its name where it has one: "1 linux", "3".
std::string PlatformText(Platform code);

}  // namespace nodestamp::inspectcmd
