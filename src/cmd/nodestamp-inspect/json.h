// JSON pieces shared by nodestamp-inspect's commands.
#pragma once

#include <nodestamp/inspect.h>

#include <string>
#include <string_view>

namespace nodestamp::inspectcmd {

// Appends text as a JSON string: quotes and backslashes escaped, control bytes as \u00XX.
void AppendJSONString(std::string& out, std::string_view text);

// Appends the members "signals" (one object per signal type) and "summary" of a comparison.
void AppendComparisonJSON(std::string& out, const Comparison& comparison);

}  // namespace nodestamp::inspectcmd
