// The JSON answers of compare, match, clones and summary, one object on one line each, as
// nodestamp-inspect prints them with --json and the PostgreSQL extension returns them. JSON
// strings are written by the report's AppendJSONString.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fleet/inventory.h"
#include "fleet/summary.h"
#include "inspect/inspect.h"

namespace nodestamp::fleet {

// The names an ambiguous answer of match lists; the rest are counted.
inline constexpr std::size_t kMatchListed = 10;

// Appends the members "signals" (one object per signal type) and "summary" of a comparison.
void AppendComparisonJSON(std::string& out, const Comparison& comparison);

// The object compare --json prints for two fingerprints of these hashes, with its line feed.
std::string CompareJSON(const Comparison& comparison, const Policy& policy,
                        const Decision& decision, const std::array<std::uint8_t, 32>& old_hash,
                        const std::array<std::uint8_t, 32>& new_hash);

// Appends the members of match --json's object that follow the query's number and name:
// "result", "tied", "matches" and, when an entry came closest, "closest".
void AppendMatchResultJSON(std::string& out, const MatchResult& result);

// The object of one shared identifier of clones, with its line feed.
std::string SharedIdentifierJSON(const SharedIdentifier& shared);

// The object of one reused name of clones, with its line feed.
std::string ReusedNameJSON(const ReusedName& reused);

// The object of clone group number (from 1), with its line feed.
std::string CloneGroupJSON(const CloneGroup& group, std::size_t number);

// The objects clones --json prints for a report, in its order, each with its line feed.
std::vector<std::string> ClonesJSON(const CloneReport& report);

// The object summary --json prints, with its line feed.
std::string SummaryJSON(const Summary& summary);

}  // namespace nodestamp::fleet
