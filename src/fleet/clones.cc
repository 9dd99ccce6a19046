// Clone groups: names linked by the digests of identifying signals they share, found by walking
// each run of equal digests in the index once with a union-find over names; then each group's
// shared signal types and each member's verdict against the group's first member.
#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "fleet/index.h"
#include "inspect/inspect.h"

namespace nodestamp {

std::vector<CloneGroup> Inventory::Clones(const Policy& policy) const {
  const Store& store = *store_;
  const std::size_t names = store.names.size();
  std::vector<std::uint32_t> parent(names);
  for (std::uint32_t n = 0; n < names; ++n) parent[n] = n;
  const auto root = [&](std::uint32_t n) {
    while (parent[n] != n) n = parent[n] = parent[parent[n]];
    return n;
  };
  // Each run of equal digests in the index: the postings that hold one digest of one type.
  const auto each_run = [&](std::size_t t, auto visit) {
    const std::vector<fleet::Posting>& postings = store.index[t];
    for (std::size_t i = 0; i < postings.size();) {
      std::size_t j = i + 1;
      while (j < postings.size() &&
             fleet::Key(postings[j].digest) == fleet::Key(postings[i].digest))
        ++j;
      if (j - i >= 2) visit(&postings[i], &postings[j]);
      i = j;
    }
  };
  for (std::size_t t = 0; t < fleet::kTypes; ++t) {
    if (!IdentifiesOneMachine(static_cast<SignalType>(t + 1))) continue;
    each_run(t, [&](const fleet::Posting* begin, const fleet::Posting* end) {
      std::uint32_t first = root(store.entries[begin->entry].name);
      for (const fleet::Posting* p = begin + 1; p != end; ++p) {
        const std::uint32_t other = root(store.entries[p->entry].name);
        parent[std::max(first, other)] = std::min(first, other);
        first = std::min(first, other);
      }
    });
  }
  // Roots are the smallest name id of their set, and ids follow first lines, so numbering the
  // groups as their roots come gives them in the order of their first lines.
  std::vector<std::uint32_t> size(names, 0);
  for (std::uint32_t n = 0; n < names; ++n) ++size[root(n)];
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> group_of(names, kNone);
  std::vector<CloneGroup> groups;
  std::vector<std::vector<std::uint32_t>> member_ids;
  for (std::uint32_t n = 0; n < names; ++n) {
    const std::uint32_t r = root(n);
    if (size[r] < 2) continue;
    if (group_of[r] == kNone) {
      group_of[r] = static_cast<std::uint32_t>(groups.size());
      groups.emplace_back();
      member_ids.emplace_back();
    }
    group_of[n] = group_of[r];
    member_ids[group_of[r]].push_back(n);
  }
  if (groups.empty()) return groups;

  std::vector<std::array<bool, fleet::kTypes>> shared(groups.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> holders;  // (group, name)
  for (std::size_t t = 0; t < fleet::kTypes; ++t) {
    each_run(t, [&](const fleet::Posting* begin, const fleet::Posting* end) {
      holders.clear();
      for (const fleet::Posting* p = begin; p != end; ++p) {
        const std::uint32_t name = store.entries[p->entry].name;
        if (group_of[name] != kNone) holders.emplace_back(group_of[name], name);
      }
      std::sort(holders.begin(), holders.end());
      for (std::size_t i = 1; i < holders.size(); ++i) {
        if (holders[i].first == holders[i - 1].first && holders[i].second != holders[i - 1].second)
          shared[holders[i].first][t] = true;
      }
    });
  }

  // The entries and first line of every grouped name.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> entries_of;
  for (std::uint32_t e = 0; e < store.entries.size(); ++e) {
    const std::uint32_t name = store.entries[e].name;
    if (group_of[name] != kNone) entries_of[name].push_back(e);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    CloneGroup& group = groups[g];
    for (std::size_t t = 0; t < fleet::kTypes; ++t) {
      if (shared[g][t]) group.Shared.push_back(static_cast<SignalType>(t + 1));
    }
    const std::vector<std::uint32_t>& first_entries = entries_of[member_ids[g].front()];
    std::vector<Fingerprint> first_prints;
    for (const std::uint32_t e : first_entries) first_prints.push_back(store.FingerprintOf(e));
    group.SameMachine = true;
    for (const std::uint32_t name : member_ids[g]) {
      const std::vector<std::uint32_t>& own = entries_of[name];
      CloneMember member{std::string(store.names.Get(name)), store.entries[own.front()].line, true,
                         ""};
      if (name != member_ids[g].front()) {
        std::optional<Candidate> pick;
        for (const std::uint32_t e : own) {
          const Fingerprint fp = store.FingerprintOf(e);
          for (const Fingerprint& old : first_prints) {
            Comparison comparison = Compare(old, fp);
            Decision decision = Decide(comparison, policy);
            const bool better =
                !pick || decision.SameMachine > pick->Decision.SameMachine ||
                (decision.SameMachine == pick->Decision.SameMachine &&
                 fleet::RankOrder(comparison.Summary, pick->Comparison.Summary) < 0);
            if (better) pick = Candidate{"", 0, std::move(comparison), std::move(decision)};
          }
        }
        member.SameMachine = pick->Decision.SameMachine;
        member.Reason = pick->Decision.Reason;
        group.SameMachine = group.SameMachine && member.SameMachine;
      }
      group.Members.push_back(std::move(member));
    }
  }
  return groups;
}

}  // namespace nodestamp
