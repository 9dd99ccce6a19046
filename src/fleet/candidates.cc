// Matching a query against an index gives exactly what comparing the query with every entry would
// give, while looking at few entries. The query's digests split in two. A cold digest is held by
// few entries: those entries are compared with the query in full. A hot digest is held by many
// (one firmware UUID on a board family, one machine identifier on a cloned image): its entries
// are never walked one by one.
//
// An entry that shares only hot digests with the query has at most as many signals the same as
// the query has types of hot digests. So when the best cold entry has more, it ranks before every
// entry the cold digests do not reach, and those need no look at all: the common case of a known
// machine of a hot family, whose own identifiers reach it. Otherwise such entries are looked at
// by class. An entry that shares only hot digests compares with the query in a way fixed by its
// shape (platform, architecture, signal states, digest counts, and how many of the query's hot
// digests it holds per type), so such entries are kept in classes of one shape, made once per set
// of hot digests and cached, and one member of each class stands for all. Only when classes rank
// first among the accepted entries are their members' names needed: those are gathered once per
// set of such classes and cached beside them, so that a query pays for the few names it lists,
// not for every member. A policy that needs no signal the same accepts entries that share
// nothing, so for it the classes cover every entry.
#include "fleet/candidates.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "fleet/inventory.h"

namespace nodestamp::fleet {
namespace {

// Digests held by more entries than this are hot.
constexpr std::size_t kHot = 16;
// Entries the cache of shape classes may hold before it starts again.
constexpr std::size_t kCacheEntries = std::size_t{1} << 24;

using HotKey = std::vector<std::pair<std::size_t, std::array<std::uint8_t, 16>>>;

struct HotDigest {
  std::size_t type = 0;  // from 0
  const Posting* begin = nullptr;
  const Posting* end = nullptr;
};

Shape ShapeOf(const Entry& entry) {
  Shape shape{};
  shape[0] = entry.platform;
  shape[1] = entry.architecture;
  shape[2] = entry.present;
  for (std::size_t t = 0; t < kTypes; ++t) {
    shape[4 + t] = entry.state[t];
    shape[4 + kTypes + t] = entry.count[t];
  }
  return shape;
}

bool Holds(const HotDigest& hot, std::uint32_t e) {
  return std::binary_search(hot.begin, hot.end, Posting{{}, e},
                            [](const Posting& a, const Posting& b) { return a.entry < b.entry; });
}

std::shared_ptr<const ShapeClasses> BuildClasses(const UninitializedVector<Entry>& entries,
                                                 const std::vector<HotDigest>& hot, bool whole) {
  std::vector<std::uint32_t> holders;
  for (const HotDigest& h : hot) {
    for (const Posting* p = h.begin; p != h.end; ++p) holders.push_back(p->entry);
  }
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
  auto classes = std::make_shared<ShapeClasses>();
  std::map<Shape, std::size_t> class_of;
  const auto add = [&](std::uint32_t e, const Shape& shape) {
    const auto [it, fresh] = class_of.try_emplace(shape, classes->classes.size());
    if (fresh) classes->classes.push_back({shape, {}});
    classes->classes[it->second].entries.push_back(e);
    ++classes->size;
  };
  std::size_t next = 0;  // in holders
  const auto count = static_cast<std::uint32_t>(whole ? entries.size() : 0);
  for (std::uint32_t e = 0; e < count; ++e) {
    if (next < holders.size() && holders[next] == e) {
      ++next;
      continue;
    }
    add(e, ShapeOf(entries[e]));
  }
  for (const std::uint32_t e : holders) {
    Shape shape = ShapeOf(entries[e]);
    for (const HotDigest& h : hot) {
      if (Holds(h, e)) ++shape[4 + 2 * kTypes + h.type];
    }
    add(e, shape);
  }
  for (ShapeClasses::Class& c : classes->classes) {
    std::sort(c.entries.begin(), c.entries.end(), std::greater<>());
    for (std::size_t t = 0; t < kTypes; ++t) {
      const auto bit = static_cast<std::uint8_t>(1u << t);
      if ((c.shape[2] & bit) != 0 && c.shape[4 + t] == StateAvailable) c.available |= bit;
      if (c.shape[4 + 2 * kTypes + t] > 0) c.shared |= bit;
    }
  }
  return classes;
}

// The classes for the query's hot digests, from the cache or made and cached.
std::shared_ptr<const ShapeClasses> ClassesFor(const Inventory::Store& store,
                                               const std::vector<HotDigest>& hot, HotKey key,
                                               bool whole) {
  std::sort(key.begin(), key.end());
  auto cache_key = std::make_pair(std::move(key), whole);
  {
    const std::lock_guard lock(store.hot_lock);
    if (const auto it = store.hot_classes.find(cache_key); it != store.hot_classes.end()) {
      return it->second;
    }
  }
  std::shared_ptr<const ShapeClasses> classes = BuildClasses(store.entries, hot, whole);
  const std::lock_guard lock(store.hot_lock);
  if (store.hot_cached + classes->size > kCacheEntries) {
    store.hot_classes.clear();
    store.hot_cached = 0;
  }
  if (store.hot_classes.emplace(std::move(cache_key), classes).second) {
    store.hot_cached += classes->size;
  }
  return classes;
}

// The query's signal of each type, or nullptr.
using QuerySignals = std::array<const Signal*, kTypes>;

// What Compare gives for an entry of this shape that shares with the query only the digests its
// shape counts, worked out from the shape alone.
Comparison CompareShape(const Shape& shape, const Fingerprint& query, const QuerySignals& signals) {
  Comparison out;
  out.SamePlatform = shape[0] == query.Platform;
  out.SameArchitecture = shape[1] == query.Architecture;
  out.Signals.reserve(kTypes);
  for (std::size_t t = 0; t < kTypes; ++t) {
    SignalComparison signal;
    signal.Type = static_cast<SignalType>(t + 1);
    const bool present = (shape[2] & (1u << t)) != 0;
    if (present) {
      signal.OldState = shape[4 + t];
      signal.OldValues = shape[4 + kTypes + t];
    }
    const Signal* after = signals[t];
    if (after != nullptr) {
      signal.NewState = after->State;
      signal.NewValues = after->Values.size();
    }
    const bool had = present && signal.OldState == StateAvailable;
    const bool has = after != nullptr && after->State == StateAvailable;
    if (had && has) {
      signal.Shared = shape[4 + 2 * kTypes + t];
      signal.Verdict = signal.Shared > 0 ? Verdict::Same : Verdict::Changed;
    } else {
      signal.Verdict = has ? Verdict::Appeared : had ? Verdict::Vanished : Verdict::Absent;
    }
    out.Summary.Add(signal.Verdict);
    out.Signals.push_back(signal);
  }
  return out;
}

// An entry's summary against the query and whether the policy accepts it: what a ranking needs.
struct Rank {
  std::uint32_t entry = 0;  // in the store it comes from
  std::uint32_t line = 0;
  ComparisonSummary summary;
  bool accepted = false;
};

// Whether a ranks before b: a better summary, or an equal one on a later line.
bool Before(const Rank& a, const Rank& b) {
  const int order = RankOrder(a.summary, b.summary);
  return order < 0 || (order == 0 && a.line > b.line);
}

// What the query holds and what the policy guards, bit t-1 for signal type t.
struct QueryMasks {
  unsigned available = 0;
  unsigned guarded = 0;
};

QueryMasks MasksOf(const QuerySignals& signals, const Policy& policy) {
  QueryMasks out;
  for (std::size_t t = 0; t < kTypes; ++t) {
    if (signals[t] != nullptr && signals[t]->State == StateAvailable) out.available |= 1u << t;
  }
  for (const SignalType type : policy.NeverChanged) {
    if (type >= 1 && type <= kTypes) out.guarded |= 1u << (type - 1u);
  }
  return out;
}

// The rank of a member of the class that shares only the digests its shape counts: the verdicts
// of CompareShape and the policy's answer of Decide, counted on the masks of both sides.
Rank RankClass(const ShapeClasses::Class& c, std::uint32_t entry, std::uint32_t line,
               const Fingerprint& query, const QueryMasks& masks, const Policy& policy) {
  const unsigned had = c.available;
  const unsigned has = masks.available;
  const unsigned both = had & has;
  const unsigned all = (1u << kTypes) - 1;
  Rank out{entry, line, {}, false};
  out.summary.Same = static_cast<std::size_t>(std::popcount(both & c.shared));
  out.summary.Changed = static_cast<std::size_t>(std::popcount(both & ~c.shared));
  out.summary.Appeared = static_cast<std::size_t>(std::popcount(has & ~had));
  out.summary.Vanished = static_cast<std::size_t>(std::popcount(had & ~has));
  out.summary.Absent = static_cast<std::size_t>(std::popcount(all & ~(had | has)));
  out.accepted = c.shape[0] == query.Platform && c.shape[1] == query.Architecture &&
                 (both & ~c.shared & masks.guarded) == 0 && out.summary.Same >= policy.MinSame;
  return out;
}

// The names of the members of the given classes, each with its latest member; from the cache of
// the classes, or made and cached.
std::shared_ptr<const ShapeClasses::Names> NamesOf(const Inventory::Store& store,
                                                   const ShapeClasses& classes,
                                                   std::vector<std::uint32_t> which) {
  {
    const std::lock_guard lock(classes.names_lock);
    if (const auto it = classes.names.find(which); it != classes.names.end()) return it->second;
  }
  auto made = std::make_shared<ShapeClasses::Names>();
  for (const std::uint32_t c : which) {
    for (const std::uint32_t e : classes.classes[c].entries) {
      made->by_name.emplace_back(store.entries[e].name, e);
    }
  }
  // By name, the latest member first, then one pair a name.
  std::sort(made->by_name.begin(), made->by_name.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  made->by_name.erase(std::unique(made->by_name.begin(), made->by_name.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      made->by_name.end());
  made->by_name.shrink_to_fit();
  made->latest.reserve(made->by_name.size());
  for (const auto& [name, e] : made->by_name) made->latest.push_back(e);
  std::sort(made->latest.begin(), made->latest.end());
  const std::lock_guard lock(classes.names_lock);
  // Kept to a few times the size of the classes themselves.
  if (classes.names_cached + made->latest.size() > 4 * classes.size + 1024) {
    classes.names.clear();
    classes.names_cached = 0;
  }
  if (classes.names.emplace(std::move(which), made).second) {
    classes.names_cached += made->latest.size();
  }
  return made;
}

Candidate MakeCandidate(const Inventory::Store& store, std::uint32_t e, Comparison comparison,
                        const Policy& policy) {
  Decision decision = Decide(comparison, policy);
  const Entry& entry = store.entries[e];
  return Candidate{std::string(store.names.Get(entry.name)), entry.line, std::move(comparison),
                   std::move(decision)};
}

// The answer over the entries of hot and cold taken together, entries with one line being one
// entry. Unless split, cold is hot itself. Split, every digest of the query that hot does not hold
// in more than kHot entries is held by no more entries than that in all, and cold holds every one
// of them; hot holds every entry that holds the others.
MatchResult Choose(const Inventory::Store& hot, const Inventory::Store& cold, bool split,
                   const Fingerprint& query, const Policy& policy, std::size_t list_limit) {
  QuerySignals signals{};
  for (const Signal& signal : query.Signals) {
    // The first of a type, as Compare takes it.
    if (signal.Type >= 1 && signal.Type <= kTypes && signals[signal.Type - 1u] == nullptr) {
      signals[signal.Type - 1u] = &signal;
    }
  }
  std::vector<std::uint32_t> reached;  // entries of cold that the cold digests reach
  std::vector<HotDigest> hot_digests;
  HotKey key;
  unsigned hot_types = 0;  // bit t set when the query holds a hot digest of type t + 1
  // The query's digests are looked up together: the directory places of all of them, then the
  // first postings of their buckets, are asked for before any bucket is searched, so that their
  // cache misses overlap instead of following one another.
  struct Lookup {
    std::size_t type;
    const Digest* digest;
    std::size_t bucket;
  };
  std::vector<Lookup> lookups;
  for (const Signal& signal : query.Signals) {
    if (signal.State != StateAvailable || signal.Type < 1 || signal.Type > kTypes) continue;
    for (const Digest& digest : signal.Values) {
      const std::size_t t = signal.Type - 1u;
      lookups.push_back({t, &digest, hot.Bucket(t, digest.bytes)});
      __builtin_prefetch(hot.directory[t].data() + lookups.back().bucket);
    }
  }
  for (const Lookup& l : lookups) {
    __builtin_prefetch(hot.index[l.type].data() + hot.directory[l.type][l.bucket]);
  }
  for (const Lookup& l : lookups) {
    auto [begin, end] = hot.Holders(l.type, *l.digest);
    if (static_cast<std::size_t>(end - begin) > kHot) {
      hot_digests.push_back({l.type, begin, end});
      key.emplace_back(l.type, l.digest->bytes);
      hot_types |= 1u << l.type;
      continue;
    }
    if (split) std::tie(begin, end) = cold.Holders(l.type, *l.digest);
    for (const Posting* p = begin; p != end; ++p) reached.push_back(p->entry);
  }
  std::sort(reached.begin(), reached.end());
  reached.erase(std::unique(reached.begin(), reached.end()), reached.end());

  // Every cold entry, compared in full.
  struct Scored {
    Rank rank;
    Comparison comparison;
  };
  Fingerprint entry_print;  // of the entry being scored, its arrays used again
  std::vector<Scored> scored;
  scored.reserve(reached.size());
  for (const std::uint32_t e : reached) {
    cold.FingerprintInto(e, entry_print);
    Scored s{{e, cold.entries[e].line, {}, false}, Compare(entry_print, query)};
    s.rank.summary = s.comparison.Summary;
    s.rank.accepted = Decide(s.comparison, policy).SameMachine;
    scored.push_back(std::move(s));
  }
  const Scored* top = nullptr;      // the best accepted cold entry
  const Scored* closest = nullptr;  // the best refused cold entry with a signal the same
  for (const Scored& s : scored) {
    if (s.rank.accepted) {
      if (top == nullptr || Before(s.rank, top->rank)) top = &s;
    } else if (s.rank.summary.Same > 0 && (closest == nullptr || Before(s.rank, closest->rank))) {
      closest = &s;
    }
  }

  // The entries the cold digests do not reach: none has more signals the same than the query
  // has types of hot digests, and the policy accepts one only when that many are enough.
  const auto hot_same = static_cast<std::size_t>(std::popcount(hot_types));
  const bool whole = policy.MinSame == 0;
  bool look = whole || !hot_digests.empty();
  if (top != nullptr) {
    look = look && top->rank.summary.Same <= hot_same;
  } else if (hot_same < policy.MinSame) {
    look = look && (closest == nullptr || closest->rank.summary.Same <= hot_same);
  }
  // One member of each class stands for it: its latest line the cold digests do not reach.
  std::vector<std::uint32_t> reached_lines;  // split: the lines of the cold entries, ascending
  if (split) {
    reached_lines.reserve(reached.size());
    for (const std::uint32_t e : reached) reached_lines.push_back(cold.entries[e].line);
  }
  const auto is_cold = [&](std::uint32_t e) {
    return split
               ? std::binary_search(reached_lines.begin(), reached_lines.end(), hot.entries[e].line)
               : std::binary_search(reached.begin(), reached.end(), e);
  };
  struct Standing {
    const ShapeClasses::Class* members;
    Rank first;
  };
  std::vector<Standing> standing;
  std::shared_ptr<const ShapeClasses> classes;
  if (look) {
    const QueryMasks masks = MasksOf(signals, policy);
    classes = ClassesFor(hot, hot_digests, std::move(key), whole);
    standing.reserve(classes->classes.size());
    for (const ShapeClasses::Class& c : classes->classes) {
      for (const std::uint32_t e : c.entries) {
        if (is_cold(e)) continue;
        standing.push_back({&c, RankClass(c, e, hot.entries[e].line, query, masks, policy)});
        break;
      }
    }
  }
  const Rank* best = top == nullptr ? nullptr : &top->rank;
  for (const Standing& s : standing) {
    if (s.first.accepted && (best == nullptr || Before(s.first, *best))) best = &s.first;
  }

  MatchResult result;
  if (best == nullptr) {
    const Rank* near = closest == nullptr ? nullptr : &closest->rank;
    const Standing* class_near = nullptr;
    for (const Standing& s : standing) {
      if (s.first.summary.Same > 0 && (near == nullptr || Before(s.first, *near))) {
        near = &s.first;
        class_near = &s;
      }
    }
    if (class_near != nullptr) {
      result.Closest =
          MakeCandidate(hot, class_near->first.entry,
                        CompareShape(class_near->members->shape, query, signals), policy);
    } else if (closest != nullptr) {
      result.Closest = MakeCandidate(cold, closest->rank.entry, closest->comparison, policy);
    }
    return result;
  }

  // Every name with an accepted entry of the best rank, and its latest such entry: those of the
  // classes that rank first, made once per set of such classes, then those of the cold entries.
  // A cold member of such a class ranks as its class does, so it is among them either way.
  const ComparisonSummary best_summary = best->summary;
  std::vector<std::uint32_t> first_classes;  // places of the classes that rank first
  for (const Standing& s : standing) {
    if (s.first.accepted && RankOrder(s.first.summary, best_summary) == 0) {
      first_classes.push_back(static_cast<std::uint32_t>(s.members - classes->classes.data()));
    }
  }
  std::unordered_map<std::uint32_t, std::uint32_t> latest;  // name to entry, of cold entries
  for (const Scored& s : scored) {
    if (!s.rank.accepted || RankOrder(s.rank.summary, best_summary) != 0) continue;
    const auto [it, fresh] = latest.try_emplace(cold.entries[s.rank.entry].name, s.rank.entry);
    if (!fresh) it->second = std::max(it->second, s.rank.entry);
  }
  const ShapeClasses::Names none;
  const std::shared_ptr<const ShapeClasses::Names> held =
      first_classes.empty() ? nullptr : NamesOf(hot, *classes, std::move(first_classes));
  const ShapeClasses::Names& from_classes = held ? *held : none;
  std::vector<std::uint32_t> added;     // cold entries that name a name anew or a later line
  std::vector<std::uint32_t> replaced;  // class members that such a later line replaces
  std::size_t tied = from_classes.latest.size();
  for (const auto& [cold_name, e] : latest) {
    // The name as hot knows it, if it does: split, the two stores number names apart.
    std::optional<std::uint32_t> name = cold_name;
    if (split && !from_classes.by_name.empty()) name = hot.names.Find(cold.names.Get(cold_name));
    auto it = from_classes.by_name.end();
    if (name) {
      it = std::lower_bound(from_classes.by_name.begin(), from_classes.by_name.end(),
                            std::make_pair(*name, std::uint32_t{0}));
    }
    if (it == from_classes.by_name.end() || it->first != *name) {
      added.push_back(e);
      ++tied;
    } else if (hot.entries[it->second].line < cold.entries[e].line) {
      added.push_back(e);
      replaced.push_back(it->second);
    }
  }
  std::sort(added.begin(), added.end());
  std::sort(replaced.begin(), replaced.end());
  // The first list_limit of those entries, in line order, each with the store it is in.
  std::vector<std::pair<const Inventory::Store*, std::uint32_t>> chosen;
  auto next = from_classes.latest.begin();
  auto extra = added.begin();
  while (chosen.size() < list_limit) {
    while (next != from_classes.latest.end() &&
           std::binary_search(replaced.begin(), replaced.end(), *next)) {
      ++next;
    }
    const bool has_next = next != from_classes.latest.end();
    const bool has_extra = extra != added.end();
    if (!has_next && !has_extra) break;
    if (!has_extra || (has_next && hot.entries[*next].line < cold.entries[*extra].line)) {
      chosen.emplace_back(&hot, *next++);
    } else {
      chosen.emplace_back(&cold, *extra++);
    }
  }
  result.Tied = tied;
  result.Outcome = tied == 1 ? MatchOutcome::Matched : MatchOutcome::Ambiguous;
  for (const auto& [store, e] : chosen) {
    store->FingerprintInto(e, entry_print);
    result.Best.push_back(MakeCandidate(*store, e, Compare(entry_print, query), policy));
  }
  return result;
}

}  // namespace

MatchResult BestCandidates(const Inventory::Store& index, const Fingerprint& query,
                           const Policy& policy, std::size_t list_limit) {
  return Choose(index, index, false, query, policy, list_limit);
}

MatchResult BestCandidates(const Inventory::Store& hot, const Inventory::Store& cold,
                           const Fingerprint& query, const Policy& policy, std::size_t list_limit) {
  return Choose(hot, cold, true, query, policy, list_limit);
}

}  // namespace nodestamp::fleet
