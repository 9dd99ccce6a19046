// Clone finding goes in three steps. Link: each run of equal digests of an identifying signal in
// the index is walked once; a digest held by more names than the shared limit is a shared
// identifier and links nothing, any other links its entries in a union-find over entries. A name
// links its own lines too, unless they share no identifying digest with each other: then it is a
// reused name (a default host name on unrelated machines) and its lines stay apart. Group: the
// linked sets that hold two names or more, in the order of their first lines, with the signal
// types their members share. Judge: each member against the group's first member, comparing only
// pairs of their lines that share a digest, and each distinct fingerprint once, so that a name
// seen on thousands of identical lines costs one comparison. Link takes a name's lines from the
// inventory's one list of entries by name (fleet/by_name.h), which the summary walks too.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fleet/by_name.h"
#include "fleet/index.h"
#include "fleet/inventory.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using fleet::Entry;
using fleet::kTypes;
using fleet::Posting;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Sets of entries; the root of a set is its smallest entry.
class UnionFind {
 public:
  explicit UnionFind(std::size_t size) : parent_(size) {
    for (std::uint32_t i = 0; i < size; ++i) parent_[i] = i;
  }

  std::uint32_t Find(std::uint32_t n) {
    while (parent_[n] != n) n = parent_[n] = parent_[parent_[n]];
    return n;
  }

  void Join(std::uint32_t a, std::uint32_t b) {
    a = Find(a);
    b = Find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::uint32_t> parent_;
};

// Calls visit(begin, end) for each run of two or more postings that hold one digest.
template <typename Visit>
void EachRun(const fleet::Postings& postings, Visit visit) {
  for (std::size_t i = 0; i < postings.size();) {
    std::size_t j = i + 1;
    while (j < postings.size() &&
           fleet::Key(postings[j].digest) == fleet::Key(postings[i].digest)) {
      ++j;
    }
    if (j - i >= 2) visit(&postings[i], &postings[j]);
    i = j;
  }
}

struct Links {
  UnionFind sets;
  std::vector<bool> reused;  // by name
};

// Links entries by the identifying digests they share, and finds shared identifiers and reused
// names.
Links Link(const Inventory::Store& store, const fleet::EntriesByName& by_name,
           const CloneOptions& options, CloneReport& report) {
  const std::size_t count = store.entries.size();
  Links links{UnionFind(count), std::vector<bool>(store.names.size(), false)};
  UnionFind own(count);  // links between lines of one name only
  std::vector<std::pair<std::uint32_t, std::uint32_t>> holders;  // (name, entry)
  for (std::size_t t = 0; t < kTypes; ++t) {
    const auto type = static_cast<SignalType>(t + 1);
    if (!IdentifiesOneMachine(type)) continue;
    EachRun(store.index[t], [&](const Posting* begin, const Posting* end) {
      holders.clear();
      for (const Posting* p = begin; p != end; ++p) {
        holders.emplace_back(store.entries[p->entry].name, p->entry);
      }
      std::sort(holders.begin(), holders.end());
      std::size_t names = 0;
      for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i == 0 || holders[i].first != holders[i - 1].first) {
          ++names;
        } else {
          own.Join(holders[i - 1].second, holders[i].second);
        }
      }
      if (names > options.SharedLimit) {
        SharedIdentifier shared{type, Digest{begin->digest}, names, {}};
        for (std::size_t i = 0; i < holders.size() && shared.First.size() < options.Listed; ++i) {
          if (i > 0 && holders[i].first == holders[i - 1].first) continue;
          const std::uint32_t first = by_name.Of(holders[i].first).front();
          shared.First.push_back({std::string(store.names.Get(holders[i].first)),
                                  store.entries[first].line, true, ""});
        }
        report.SharedIdentifiers.push_back(std::move(shared));
        return;
      }
      for (const Posting* p = begin + 1; p != end; ++p) links.sets.Join(begin->entry, p->entry);
    });
  }
  // Lines joined through a shared identifier only still count as sharing nothing.
  for (std::uint32_t name = 0; name < store.names.size(); ++name) {
    const auto lines = by_name.Of(name);
    for (const std::uint32_t e : lines) {
      if (own.Find(e) != own.Find(lines.front())) {
        links.reused[name] = true;
        break;
      }
    }
    if (links.reused[name]) {
      report.ReusedNames.push_back(
          {std::string(store.names.Get(name)), store.entries[lines.front()].line, lines.size()});
      continue;
    }
    for (const std::uint32_t e : lines) links.sets.Join(lines.front(), e);
  }
  std::stable_sort(report.SharedIdentifiers.begin(), report.SharedIdentifiers.end(),
                   [](const SharedIdentifier& a, const SharedIdentifier& b) {
                     return a.Type != b.Type ? a.Type < b.Type
                                             : a.First.front().Line < b.First.front().Line;
                   });
  return links;
}

// The groups the linked sets make: the group of every entry and the names of every group.
struct LinkedSets {
  std::vector<std::uint32_t> group_of;                   // by entry, or kNone
  std::vector<std::vector<std::uint32_t>> member_names;  // by group, by first line in the group
};

// The linked sets of two names or more, in the order of their first lines, with their members.
LinkedSets Group(const Inventory::Store& store, Links& links, CloneReport& report) {
  const std::size_t count = store.entries.size();
  LinkedSets linked{std::vector<std::uint32_t>(count, kNone), {}};
  // Entries by set; a set's root is its first entry, so sets come in the order of first lines.
  std::vector<std::uint32_t> order(count);
  std::vector<std::uint32_t> root(count);
  for (std::uint32_t e = 0; e < count; ++e) {
    order[e] = e;
    root[e] = links.sets.Find(e);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return root[a] < root[b]; });
  std::vector<std::uint32_t> seen_in(store.names.size(), kNone);  // the set a name was last seen in
  std::vector<std::uint32_t> names;
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i;
    names.clear();
    for (; j < count && root[order[j]] == root[order[i]]; ++j) {
      const std::uint32_t name = store.entries[order[j]].name;
      if (seen_in[name] != root[order[i]]) {
        seen_in[name] = root[order[i]];
        names.push_back(name);
      }
    }
    if (names.size() >= 2) {
      const auto g = static_cast<std::uint32_t>(report.Groups.size());
      report.Groups.emplace_back();
      for (std::size_t k = i; k < j; ++k) linked.group_of[order[k]] = g;
      linked.member_names.push_back(names);
    }
    i = j;
  }
  // The signal types of which two members hold one digest.
  std::vector<std::array<bool, kTypes>> shared(report.Groups.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> holders;  // (group, name)
  for (std::size_t t = 0; t < kTypes; ++t) {
    EachRun(store.index[t], [&](const Posting* begin, const Posting* end) {
      holders.clear();
      for (const Posting* p = begin; p != end; ++p) {
        const std::uint32_t g = linked.group_of[p->entry];
        if (g != kNone) holders.emplace_back(g, store.entries[p->entry].name);
      }
      std::sort(holders.begin(), holders.end());
      for (std::size_t i = 1; i < holders.size(); ++i) {
        if (holders[i].first == holders[i - 1].first && holders[i].second != holders[i - 1].second)
          shared[holders[i].first][t] = true;
      }
    });
  }
  for (std::size_t g = 0; g < report.Groups.size(); ++g) {
    for (std::size_t t = 0; t < kTypes; ++t) {
      if (shared[g][t]) report.Groups[g].Shared.push_back(static_cast<SignalType>(t + 1));
    }
  }
  return linked;
}

// Whether two entries carry the same fingerprint.
bool SameContent(const Inventory::Store& store, std::uint32_t a, std::uint32_t b) {
  const Entry& x = store.entries[a];
  const Entry& y = store.entries[b];
  if (x.version != y.version || x.platform != y.platform || x.architecture != y.architecture ||
      x.present != y.present || x.state != y.state || x.count != y.count) {
    return false;
  }
  std::size_t n = 0;
  for (const std::uint8_t c : x.count) n += c;
  return std::equal(store.digests.begin() + x.first, store.digests.begin() + x.first + n,
                    store.digests.begin() + y.first);
}

// One entry for each distinct fingerprint among entries, the first of each.
std::vector<std::uint32_t> Distinct(const Inventory::Store& store,
                                    std::span<const std::uint32_t> entries) {
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> by_hash;
  std::vector<std::uint32_t> out;
  for (const std::uint32_t e : entries) {
    const Entry& x = store.entries[e];
    std::uint64_t h = x.present * 0x9E3779B97F4A7C15ULL;
    std::size_t n = 0;
    for (const std::uint8_t c : x.count) n += c;
    for (std::size_t k = 0; k < n; ++k) {
      std::uint64_t part;
      std::memcpy(&part, store.digests[x.first + k].bytes.data(), 8);
      h = (h ^ part) * 0xBF58476D1CE4E5B9ULL;
    }
    std::vector<std::uint32_t>& same_hash = by_hash[h];
    if (std::none_of(same_hash.begin(), same_hash.end(),
                     [&](std::uint32_t o) { return SameContent(store, o, e); })) {
      same_hash.push_back(e);
      out.push_back(e);
    }
  }
  return out;
}

bool ShareADigest(const Fingerprint& a, const Fingerprint& b) {
  for (const Signal& x : a.Signals) {
    for (const Signal& y : b.Signals) {
      if (x.Type != y.Type) continue;
      for (const Digest& d : x.Values) {
        if (std::binary_search(y.Values.begin(), y.Values.end(), d)) return true;
      }
    }
  }
  return false;
}

// Judges each member of each group against the group's first member, or summarizes the group.
void Judge(const Inventory::Store& store, const LinkedSets& linked, const Policy& policy,
           const CloneOptions& options, CloneReport& report) {
  // The entries of every group by group, then by name, each name's in line order: a member's
  // lines within its group are one run. (A reused name's lines may lie in as many groups as it
  // has lines, so a walk of all its lines for each group would cost their number squared.)
  std::vector<std::uint32_t> grouped;
  for (std::uint32_t e = 0; e < linked.group_of.size(); ++e) {
    if (linked.group_of[e] != kNone) grouped.push_back(e);
  }
  const auto group_and_name = [&](std::uint32_t e) {
    return std::pair(linked.group_of[e], store.entries[e].name);
  };
  std::ranges::stable_sort(grouped, {}, group_and_name);
  const auto lines_in = [&](std::uint32_t name, std::uint32_t g) {
    return std::span<const std::uint32_t>(
        std::ranges::equal_range(grouped, std::pair(g, name), {}, group_and_name));
  };
  for (std::uint32_t g = 0; g < report.Groups.size(); ++g) {
    CloneGroup& group = report.Groups[g];
    const std::vector<std::uint32_t>& names = linked.member_names[g];
    group.MemberCount = names.size();
    group.Summarized = !options.AllMembers && names.size() > options.SharedLimit;
    const auto member = [&](std::uint32_t name, std::span<const std::uint32_t> entries) {
      return CloneMember{std::string(store.names.Get(name)), store.entries[entries.front()].line,
                         true, ""};
    };
    if (group.Summarized) {
      for (std::size_t i = 0; i < names.size() && i < options.Listed; ++i) {
        group.Members.push_back(member(names[i], lines_in(names[i], g)));
      }
      continue;
    }
    std::vector<Fingerprint> first;
    const std::span<const std::uint32_t> first_lines = lines_in(names.front(), g);
    for (const std::uint32_t e : Distinct(store, first_lines)) {
      first.push_back(store.FingerprintOf(e));
    }
    group.SameMachine = true;
    group.Members.push_back(member(names.front(), first_lines));
    for (std::size_t i = 1; i < names.size(); ++i) {
      const std::span<const std::uint32_t> own_lines = lines_in(names[i], g);
      CloneMember m = member(names[i], own_lines);
      std::optional<std::pair<Comparison, Decision>> pick;
      const auto consider = [&](const Fingerprint& old, const Fingerprint& fp) {
        Comparison comparison = Compare(old, fp);
        Decision decision = Decide(comparison, policy);
        const bool better = !pick || decision.SameMachine > pick->second.SameMachine ||
                            (decision.SameMachine == pick->second.SameMachine &&
                             fleet::RankOrder(comparison.Summary, pick->first.Summary) < 0);
        if (better) pick.emplace(std::move(comparison), std::move(decision));
      };
      std::vector<Fingerprint> own;
      for (const std::uint32_t e : Distinct(store, own_lines)) {
        own.push_back(store.FingerprintOf(e));
      }
      for (const Fingerprint& fp : own) {
        for (const Fingerprint& old : first) {
          if (ShareADigest(old, fp)) consider(old, fp);
        }
      }
      // Linked only through other members: the first lines of each stand for them.
      if (!pick) consider(first.front(), own.front());
      m.SameMachine = pick->second.SameMachine;
      m.Reason = pick->second.Reason;
      group.SameMachine = group.SameMachine && m.SameMachine;
      group.Members.push_back(std::move(m));
    }
  }
}

}  // namespace

CloneReport Inventory::Clones(const Policy& policy, const CloneOptions& options) const {
  const Store& store = *store_;
  CloneReport report;
  const fleet::EntriesByName& by_name = store.ByName();
  Links links = Link(store, by_name, options, report);
  const LinkedSets linked = Group(store, links, report);
  Judge(store, linked, policy, options, report);
  return report;
}

}  // namespace nodestamp
