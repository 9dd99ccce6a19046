// Matching a query against an inventory gives exactly what comparing the query with every entry
// would give, while looking at few entries. The query's digests split in two. A cold digest is
// held by few entries: those entries are compared with the query in full. A hot digest is held by
// many (one firmware UUID on a board family, one machine identifier on a cloned image): its
// entries are never walked one by one. An entry that shares only hot digests with the query
// compares with it in a way fixed by its shape (platform, architecture, signal states, digest
// counts, and how many of the query's hot digests it holds per type), so such entries are kept in
// classes of one shape, made once per set of hot digests and cached, and one member of each class
// stands for all. Only when a class ranks first among the accepted entries are its members
// walked, to name them: a cost bounded by the size of the answer. A policy that needs no signal
// the same accepts entries that share nothing, so for it the classes cover every entry.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "fleet/index.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using fleet::Entry;
using fleet::kTypes;
using fleet::Posting;
using fleet::Shape;
using fleet::ShapeClasses;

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

std::shared_ptr<const ShapeClasses> BuildClasses(const fleet::UninitializedVector<Entry>& entries,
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
  }
  return classes;
}

// What Compare gives for an entry of this shape that shares with the query only the digests its
// shape counts, worked out from the shape alone.
Comparison CompareShape(const Shape& shape, const Fingerprint& query) {
  Comparison out;
  out.SamePlatform = shape[0] == query.Platform;
  out.SameArchitecture = shape[1] == query.Architecture;
  for (std::size_t t = 0; t < kTypes; ++t) {
    SignalComparison signal;
    signal.Type = static_cast<SignalType>(t + 1);
    const bool present = (shape[2] & (1u << t)) != 0;
    if (present) {
      signal.OldState = shape[4 + t];
      signal.OldValues = shape[4 + kTypes + t];
    }
    const Signal* after = nullptr;
    for (const Signal& s : query.Signals) {
      if (s.Type == signal.Type) after = &s;
    }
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

// An entry compared with the query, and the policy's answer.
struct Scored {
  std::uint32_t entry = 0;
  Comparison comparison;
  Decision decision;
};

// Whether a ranks before b: a better summary, or an equal one on a later line.
bool Before(const Scored& a, const Scored& b) {
  const int order = fleet::RankOrder(a.comparison.Summary, b.comparison.Summary);
  return order < 0 || (order == 0 && a.entry > b.entry);
}

}  // namespace

MatchResult Inventory::Match(const Fingerprint& query, const Policy& policy,
                             std::size_t list_limit) const {
  const Store& store = *store_;
  std::vector<std::uint32_t> cold;
  std::vector<HotDigest> hot;
  HotKey key;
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
      lookups.push_back({t, &digest, store.Bucket(t, digest.bytes)});
      __builtin_prefetch(store.directory[t].data() + lookups.back().bucket);
    }
  }
  for (const Lookup& l : lookups) {
    __builtin_prefetch(store.index[l.type].data() + store.directory[l.type][l.bucket]);
  }
  for (const Lookup& l : lookups) {
    const auto [begin, end] = store.Holders(l.type, *l.digest);
    if (static_cast<std::size_t>(end - begin) > kHot) {
      hot.push_back({l.type, begin, end});
      key.emplace_back(l.type, l.digest->bytes);
    } else {
      for (const Posting* p = begin; p != end; ++p) cold.push_back(p->entry);
    }
  }
  std::sort(cold.begin(), cold.end());
  cold.erase(std::unique(cold.begin(), cold.end()), cold.end());
  const bool whole = policy.MinSame == 0;
  std::shared_ptr<const ShapeClasses> classes;
  if (whole || !hot.empty()) {
    std::sort(key.begin(), key.end());
    const auto cache_key = std::make_pair(key, whole);
    {
      const std::lock_guard lock(store.hot_lock);
      if (const auto it = store.hot_classes.find(cache_key); it != store.hot_classes.end()) {
        classes = it->second;
      }
    }
    if (!classes) {
      classes = BuildClasses(store.entries, hot, whole);
      const std::lock_guard lock(store.hot_lock);
      if (store.hot_cached + classes->size > kCacheEntries) {
        store.hot_classes.clear();
        store.hot_cached = 0;
      }
      if (store.hot_classes.emplace(cache_key, classes).second) store.hot_cached += classes->size;
    }
  }
  const auto is_cold = [&](std::uint32_t e) {
    return std::binary_search(cold.begin(), cold.end(), e);
  };
  Fingerprint entry_print;  // of the entry being scored, its arrays used again
  const auto score = [&](std::uint32_t e) {
    store.FingerprintInto(e, entry_print);
    Scored s{e, Compare(entry_print, query), {}};
    s.decision = Decide(s.comparison, policy);
    return s;
  };

  // Every cold entry, and one member of each class (its latest line not compared in full).
  std::vector<Scored> scored;
  scored.reserve(cold.size());
  for (const std::uint32_t e : cold) scored.push_back(score(e));
  struct Standing {
    const ShapeClasses::Class* members;
    Scored first;
  };
  std::vector<Standing> standing;
  if (classes) {
    for (const ShapeClasses::Class& c : classes->classes) {
      for (const std::uint32_t e : c.entries) {
        if (is_cold(e)) continue;
        Scored first{e, CompareShape(c.shape, query), {}};
        first.decision = Decide(first.comparison, policy);
        standing.push_back({&c, std::move(first)});
        break;
      }
    }
  }

  // The best accepted rank.
  const Scored* top = nullptr;
  for (const Scored& s : scored) {
    if (s.decision.SameMachine && (top == nullptr || Before(s, *top))) top = &s;
  }
  for (const Standing& s : standing) {
    if (s.first.decision.SameMachine && (top == nullptr || Before(s.first, *top))) top = &s.first;
  }
  MatchResult result;
  if (top == nullptr) {
    const Scored* closest = nullptr;
    const auto consider = [&](const Scored& s) {
      if (s.comparison.Summary.Same > 0 && (closest == nullptr || Before(s, *closest))) {
        closest = &s;
      }
    };
    for (const Scored& s : scored) consider(s);
    for (const Standing& s : standing) consider(s.first);
    if (closest != nullptr) {
      const Entry& entry = store.entries[closest->entry];
      result.Closest = Candidate{std::string(store.names.Get(entry.name)), entry.line,
                                 closest->comparison, closest->decision};
    }
    return result;
  }

  // Every name with an accepted entry of the best rank, and its latest such entry.
  const ComparisonSummary best = top->comparison.Summary;
  std::unordered_map<std::uint32_t, std::uint32_t> latest;  // name to entry
  const auto tie = [&](std::uint32_t e) {
    const auto [it, fresh] = latest.try_emplace(store.entries[e].name, e);
    if (!fresh) it->second = std::max(it->second, e);
  };
  for (const Scored& s : scored) {
    if (s.decision.SameMachine && fleet::RankOrder(s.comparison.Summary, best) == 0) tie(s.entry);
  }
  for (const Standing& s : standing) {
    if (!s.first.decision.SameMachine || fleet::RankOrder(s.first.comparison.Summary, best) != 0) {
      continue;
    }
    for (const std::uint32_t e : s.members->entries) {
      if (!is_cold(e)) tie(e);
    }
  }
  std::vector<std::uint32_t> chosen;
  chosen.reserve(latest.size());
  for (const auto& [name, e] : latest) chosen.push_back(e);
  std::sort(chosen.begin(), chosen.end());
  result.Tied = chosen.size();
  result.Outcome = chosen.size() == 1 ? MatchOutcome::Matched : MatchOutcome::Ambiguous;
  chosen.resize(std::min(chosen.size(), list_limit));
  for (const std::uint32_t e : chosen) {
    Scored s = score(e);
    const Entry& entry = store.entries[e];
    result.Best.push_back(Candidate{std::string(store.names.Get(entry.name)), entry.line,
                                    std::move(s.comparison), std::move(s.decision)});
  }
  return result;
}

}  // namespace nodestamp
