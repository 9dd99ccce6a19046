// Choosing, among the entries of an index, the ones a query matches: the one place where matching
// is decided, for every caller that holds an index (nodestamp-inspect's match, the library).
#pragma once

#include <cstddef>

#include "fleet/index.h"
#include "fleet/inventory.h"
#include "inspect/inspect.h"

namespace nodestamp::fleet {

// The answer of matching the query against every entry of the index under the policy, exactly as
// comparing the query with each entry gives it, from the few entries the query's digests reach.
// At most list_limit of the names that rank first are listed. Safe to call from several threads
// at once on one index.
MatchResult BestCandidates(const Inventory::Store& index, const Fingerprint& query,
                           const Policy& policy, std::size_t list_limit);

// The same answer for an index kept in two parts, for a policy that wants a signal the same:
// hot holds every entry that holds any of the query's digests held by more than 16 entries of hot,
// and cold every entry that holds any of its other digests, each of which no more than 16 entries
// hold in all. An entry may be in both: entries are one when their lines are. The hot digests'
// entries are taken by class from hot, whose caches serve every query with the same hot digests,
// so that a part made once for them can answer many queries beside a small cold part each.
MatchResult BestCandidates(const Inventory::Store& hot, const Inventory::Store& cold,
                           const Fingerprint& query, const Policy& policy, std::size_t list_limit);

}  // namespace nodestamp::fleet
