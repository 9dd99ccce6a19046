// For the tests of matching and the inventory fuzz target: the answer a match must give, worked
// out by the definition, comparing the query with every entry of the inventory.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "fleet/inventory.h"
#include "inspect/inspect.h"

namespace nodestamp::fleet::testing {

// Negative when a ranks before b: more signals the same, then fewer changed.
inline int PairwiseRank(const ComparisonSummary& a, const ComparisonSummary& b) {
  if (a.Same != b.Same) return a.Same > b.Same ? -1 : 1;
  if (a.Changed != b.Changed) return a.Changed < b.Changed ? -1 : 1;
  return 0;
}

// Match by comparing the query with every entry: every name with an accepted entry of the best
// rank (its latest such entry), in line order, or else the closest refused entry.
inline MatchResult PairwiseMatch(const Inventory& inventory, const Fingerprint& query,
                                 const Policy& policy) {
  std::map<std::string, Candidate> best;
  std::optional<Candidate> closest;
  for (std::size_t e = 0; e < inventory.EntryCount(); ++e) {
    Candidate c{std::string(inventory.EntryName(e)),
                inventory.EntryLine(e),
                Compare(inventory.EntryFingerprint(e), query),
                {}};
    c.Decision = Decide(c.Comparison, policy);
    if (!c.Decision.SameMachine) {
      if (c.Comparison.Summary.Same > 0 &&
          (!closest || PairwiseRank(c.Comparison.Summary, closest->Comparison.Summary) <= 0)) {
        closest = c;
      }
      continue;
    }
    auto it = best.find(c.Name);
    if (it == best.end() ||
        PairwiseRank(c.Comparison.Summary, it->second.Comparison.Summary) <= 0) {
      best[c.Name] = c;
    }
  }
  MatchResult result;
  for (auto& [name, c] : best) {
    if (!result.Best.empty()) {
      const int order = PairwiseRank(c.Comparison.Summary, result.Best.front().Comparison.Summary);
      if (order > 0) continue;
      if (order < 0) result.Best.clear();
    }
    result.Best.push_back(c);
  }
  std::sort(result.Best.begin(), result.Best.end(),
            [](const Candidate& a, const Candidate& b) { return a.Line < b.Line; });
  result.Outcome = result.Best.empty()       ? MatchOutcome::NoMatch
                   : result.Best.size() == 1 ? MatchOutcome::Matched
                                             : MatchOutcome::Ambiguous;
  result.Tied = result.Best.size();
  if (result.Best.empty()) result.Closest = closest;
  return result;
}

}  // namespace nodestamp::fleet::testing
