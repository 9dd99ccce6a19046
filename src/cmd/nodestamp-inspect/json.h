// JSON pieces shared by nodestamp-inspect's commands (JSON strings are written by the report's
// AppendJSONString).
#pragma once

#include <string>

#include "application/service/report.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

// Appends the members "signals" (one object per signal type) and "summary" of a comparison.
void AppendComparisonJSON(std::string& out, const Comparison& comparison);

}  // namespace nodestamp::inspectcmd
