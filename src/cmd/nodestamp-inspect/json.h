// JSON pieces shared by nodestamp-inspect's commands (JSON strings are written by the report's
// AppendJSONString).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "application/service/report.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {

// Appends the members "signals" (one object per signal type) and "summary" of a comparison.
void AppendComparisonJSON(std::string& out, const Comparison& comparison);

// The object compare --json prints for two fingerprints of these hashes, with its line feed.
std::string CompareJSON(const Comparison& comparison, const Policy& policy,
                        const Decision& decision, const std::array<std::uint8_t, 32>& old_hash,
                        const std::array<std::uint8_t, 32>& new_hash);

// Appends the members of match --json's object that follow the query's number and name:
// "result", "tied", "matches" and, when an entry came closest, "closest".
void AppendMatchResultJSON(std::string& out, const MatchResult& result);

}  // namespace nodestamp::inspectcmd
