// The summary walks the inventory's entries once to find each name's first and last line, then
// decodes only those entries: every name's last one for the signal states, platforms and
// architectures, and the first one too for names seen more than once, compared with the last by
// the same comparison as compare and match. The clone search is the inventory's own; the summary
// only counts its findings and keeps the largest, so its size never grows with the fleet.
#include "fleet/summary.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace nodestamp::fleet {
namespace {

void CountState(StateCounts& counts, CollectionState state) {
  switch (state) {
    case StateAvailable:
      ++counts.Available;
      break;
    case StateUnavailable:
      ++counts.Unavailable;
      break;
    case StateFailed:
      ++counts.Failed;
      break;
    default:
      ++counts.NotCollected;
      break;
  }
}

void CountVerdict(VerdictCounts& counts, Verdict verdict) {
  switch (verdict) {
    case Verdict::Same:
      ++counts.Same;
      break;
    case Verdict::Changed:
      ++counts.Changed;
      break;
    case Verdict::Appeared:
      ++counts.Appeared;
      break;
    case Verdict::Vanished:
      ++counts.Vanished;
      break;
    case Verdict::Absent:
      ++counts.Absent;
      break;
  }
}

// The first kTopItems items, most names first; ties keep their order.
template <typename T, typename Size>
std::vector<T> Top(const std::vector<T>& items, Size size) {
  std::vector<const T*> order;
  order.reserve(items.size());
  for (const T& item : items) order.push_back(&item);
  const std::size_t keep = std::min(order.size(), kTopItems);
  std::partial_sort(
      order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
      [&](const T* a, const T* b) { return size(*a) != size(*b) ? size(*a) > size(*b) : a < b; });
  std::vector<T> top;
  for (std::size_t i = 0; i < keep; ++i) top.push_back(*order[i]);
  return top;
}

}  // namespace

CloneFindings FindClones(const Inventory& inventory, const Policy& policy) {
  CloneFindings findings;
  for (const CloneGroup& group : inventory.Clones(policy)) {
    GroupDigest digest{group.Shared, group.SameMachine, group.Members.size(), {}};
    for (std::size_t i = 0; i < group.Members.size() && i < kFirstNames; ++i) {
      digest.FirstNames.push_back(group.Members[i].Name);
    }
    findings.Groups.push_back(std::move(digest));
  }
  return findings;
}

Summary Summarize(const Inventory& inventory, const CloneFindings& findings) {
  Summary summary;
  summary.Lines = inventory.Entries();

  struct Sightings {
    std::size_t first;
    std::size_t last;
  };
  std::unordered_map<std::string_view, Sightings> names;
  names.reserve(inventory.Entries());
  for (std::size_t e = 0; e < inventory.Entries(); ++e) {
    const auto [it, fresh] = names.try_emplace(inventory.EntryName(e), Sightings{e, e});
    if (!fresh) it->second.last = e;
  }
  summary.Names = names.size();

  for (const auto& [name, seen] : names) {
    const Fingerprint last = inventory.EntryFingerprint(seen.last);
    ++summary.Platforms[last.Platform];
    ++summary.Architectures[last.Architecture];
    std::array<CollectionState, 9> states{};  // StateNotCollected unless the type is there
    for (const Signal& signal : last.Signals) {
      if (signal.Type >= 1 && signal.Type <= 8) states[signal.Type] = signal.State;
    }
    for (SignalType type = 1; type <= 8; ++type) CountState(summary.Signals[type], states[type]);
    if (seen.first == seen.last) continue;
    ++summary.Resighted;
    const Comparison comparison = Compare(inventory.EntryFingerprint(seen.first), last);
    for (const SignalComparison& s : comparison.Signals) {
      if (s.Type >= 1 && s.Type <= 8) CountVerdict(summary.Verdicts[s.Type], s.Verdict);
    }
  }

  summary.CloneGroups = findings.Groups.size();
  for (const GroupDigest& group : findings.Groups) summary.ClonedIdentities += !group.SameMachine;
  summary.SharedIdentifiers = findings.Shared.size();
  summary.TopGroups = Top(findings.Groups, [](const GroupDigest& g) { return g.Members; });
  summary.TopShared = Top(findings.Shared, [](const SharedIdentifier& s) { return s.Names; });
  return summary;
}

}  // namespace nodestamp::fleet
