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

}  // namespace nodestamp::fleet
