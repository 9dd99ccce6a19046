// The summary takes each name's first and last line from the inventory's list of entries by name,
// the one the clone search walks too, and decodes only those entries: every name's last one for
// the signal states, platforms and architectures, and the first one too for names seen more than
// once, compared with the last by the same comparison as compare and match. Names are counted in
// parts on the fleet's pool, and the parts added up in order, so the counts never depend on the
// number of threads. The clone search is the inventory's own and runs beside the counting, in the
// same pool; the summary only counts its findings and keeps the largest, so its size never grows
// with the fleet.
#include "fleet/summary.h"

#include <algorithm>
#include <span>

#include "fleet/inventory.h"
#include "fleet/pool.h"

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

// Counts one name into summary: its last line, and its first against its last when they differ.
void CountName(Summary& summary, const Inventory& inventory, std::size_t name) {
  const std::span<const std::uint32_t> lines = inventory.NameEntries(name);
  const Fingerprint last = inventory.EntryFingerprint(lines.back());
  ++summary.Platforms[last.Platform];
  ++summary.Architectures[last.Architecture];
  std::array<CollectionState, 9> states{};  // StateNotCollected unless the type is there
  for (const Signal& signal : last.Signals) {
    if (signal.Type >= 1 && signal.Type <= 8) states[signal.Type] = signal.State;
  }
  for (SignalType type = 1; type <= 8; ++type) CountState(summary.Signals[type], states[type]);
  if (lines.size() == 1) return;
  ++summary.Resighted;
  const Comparison comparison = Compare(inventory.EntryFingerprint(lines.front()), last);
  for (const SignalComparison& s : comparison.Signals) {
    if (s.Type >= 1 && s.Type <= 8) summary.Verdicts[s.Type].Add(s.Verdict);
  }
}

}  // namespace

CloneFindings FindClones(const Inventory& inventory, const Policy& policy,
                         const CloneOptions& options) {
  CloneOptions search = options;
  search.Listed = std::max(search.Listed, kFirstNames);
  const CloneReport report = inventory.Clones(policy, search);
  CloneFindings findings;
  for (const CloneGroup& group : report.Groups) {
    GroupOutline outline{group.Shared, group.SameMachine, group.MemberCount, {}};
    for (std::size_t i = 0; i < group.Members.size() && i < kFirstNames; ++i) {
      outline.FirstNames.push_back(group.Members[i].Name);
    }
    findings.Groups.push_back(std::move(outline));
  }
  for (const nodestamp::SharedIdentifier& shared : report.SharedIdentifiers) {
    SharedIdentifierOutline item{shared.Type, shared.Value.Hex(), shared.Names, {}};
    for (std::size_t i = 0; i < shared.First.size() && i < kFirstNames; ++i) {
      item.FirstNames.push_back(shared.First[i].Name);
    }
    findings.Shared.push_back(std::move(item));
  }
  return findings;
}

Summary CountInventory(const Inventory& inventory, unsigned threads) {
  Summary summary;
  summary.Lines = inventory.EntryCount();
  const std::size_t names = inventory.NameCount();
  summary.Names = names;

  // One part a thread, but none smaller than kPartNames unless it is the only one: small fleets
  // are not worth a thread.
  constexpr std::size_t kPartNames = 4096;
  const unsigned workers = ThreadCount(threads);
  std::size_t count = std::clamp<std::size_t>(names / kPartNames, 1, workers);
  if (threads != 0) count = threads;
  std::vector<Summary> parts(count);
  const auto work = [&](std::size_t t) {
    const std::size_t begin = names * t / count;
    const std::size_t end = names * (t + 1) / count;
    for (std::size_t n = begin; n < end; ++n) CountName(parts[t], inventory, n);
  };
  if (!Parallel(count, workers, work)) {
    // A thread ran out of memory: the counting starts again on this one.
    count = 1;
    parts.assign(1, Summary{});
    work(0);
  }
  for (const Summary& part : parts) {
    for (const auto& [code, n] : part.Platforms) summary.Platforms[code] += n;
    for (const auto& [code, n] : part.Architectures) summary.Architectures[code] += n;
    for (SignalType type = 1; type <= 8; ++type) {
      StateCounts& states = summary.Signals[type];
      states.Available += part.Signals[type].Available;
      states.Unavailable += part.Signals[type].Unavailable;
      states.Failed += part.Signals[type].Failed;
      states.NotCollected += part.Signals[type].NotCollected;
      VerdictCounts& verdicts = summary.Verdicts[type];
      verdicts.Same += part.Verdicts[type].Same;
      verdicts.Changed += part.Verdicts[type].Changed;
      verdicts.Appeared += part.Verdicts[type].Appeared;
      verdicts.Vanished += part.Verdicts[type].Vanished;
      verdicts.Absent += part.Verdicts[type].Absent;
    }
    summary.Resighted += part.Resighted;
  }
  return summary;
}

void AddClones(Summary& summary, const CloneFindings& findings) {
  summary.CloneGroups = findings.Groups.size();
  summary.ClonedIdentities = 0;
  for (const GroupOutline& group : findings.Groups) summary.ClonedIdentities += !group.SameMachine;
  summary.SharedIdentifiers = findings.Shared.size();
  summary.TopGroups = Top(findings.Groups, [](const GroupOutline& g) { return g.Members; });
  summary.TopShared =
      Top(findings.Shared, [](const SharedIdentifierOutline& s) { return s.Names; });
}

Summary Summarize(const Inventory& inventory, const Policy& policy, const CloneOptions& options) {
  CloneFindings findings;
  Summary summary;
  const auto part = [&](std::size_t i) {
    if (i == 0) {
      findings = FindClones(inventory, policy, options);
    } else {
      summary = CountInventory(inventory);
    }
  };
  if (!Parallel(2, 2, part)) {
    // A thread ran out of memory: both run again, one after the other, on this one.
    part(0);
    part(1);
  }
  AddClones(summary, findings);
  return summary;
}

}  // namespace nodestamp::fleet
