#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "fleet/fixtures.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using fleet::testing::AnsibleLine;
using fleet::testing::CompactLine;
using fleet::testing::Id;
using fleet::testing::JsonLine;
using fleet::testing::Machine;
using fleet::testing::With;
using inspect::testing::SplitMix;

Inventory MustParse(const std::string& text, InventoryOptions options = {}) {
  auto inventory = Inventory::Parse(text, "fleet.txt", options);
  EXPECT_TRUE(inventory.has_value()) << inventory.error().message();
  return std::move(*inventory);
}

std::vector<std::string> Names(const std::vector<Candidate>& candidates) {
  std::vector<std::string> names;
  for (const Candidate& c : candidates) names.push_back(c.Name + ":" + std::to_string(c.Line));
  return names;
}

Verdict VerdictOf(const Candidate& c, SignalType type) {
  return c.Comparison.Signals[type - 1].Verdict;
}

TEST(InventoryMatchTest, FindsTheMachineAndTellsWhatChanged) {
  const std::string text =
      "# enrolled machines\n" + CompactLine("web-01", Machine(1)) + JsonLine("web-02", Machine(2)) +
      AnsibleLine("old-name", Machine(4)) + CompactLine("new-name", Machine(4)) +
      CompactLine("laptop", Machine(5)) + "\n" +
      CompactLine("laptop", With(Machine(5), SignalSystemDisk, {Id(3, 55)})) +
      CompactLine("twin-a", Machine(6)) +
      CompactLine("twin-b", With(With(Machine(6), SignalBoardSerial, {Id(5, 66)}),
                                 SignalChassisSerial, {Id(6, 66)}));
  const Inventory inventory = MustParse(text);
  EXPECT_EQ(inventory.Entries(), 8u);
  EXPECT_EQ(inventory.Names(), 7u);

  Fingerprint other_platform = Machine(1);
  other_platform.Platform = 2;
  const struct {
    const char* what;
    Fingerprint query;
    MatchOutcome outcome;
    std::vector<std::string> best;  // name:line
    SignalType changed;             // a signal that must show as changed in the match, or 0
    std::string closest;            // name:line of the closest refused entry, or ""
  } cases[] = {
      {"exact re-run", Machine(1), MatchOutcome::Matched, {"web-01:2"}, 0, ""},
      {"replaced disk",
       With(Machine(1), SignalSystemDisk, {Id(3, 99)}),
       MatchOutcome::Matched,
       {"web-01:2"},
       SignalSystemDisk,
       ""},
      {"new network card",
       With(Machine(2), SignalMACAddresses, {Id(4, 98)}),
       MatchOutcome::Matched,
       {"web-02:3"},
       SignalMACAddresses,
       ""},
      {"product UUID changed",
       With(Machine(1), SignalProductUUID, {Id(1, 97)}),
       MatchOutcome::NoMatch,
       {},
       0,
       "web-01:2"},
      {"one signal left",
       With(
           With(With(With(With(With(With(Machine(2), 1, {}), 3, {}), 4, {}), 5, {}), 6, {}), 7, {}),
           8, {}),
       MatchOutcome::NoMatch,
       {},
       0,
       "web-02:3"},
      {"two names fit equally",
       Machine(4),
       MatchOutcome::Ambiguous,
       {"old-name:4", "new-name:5"},
       0,
       ""},
      {"later sighting ranks first",
       With(Machine(5), SignalSystemDisk, {Id(3, 55)}),
       MatchOutcome::Matched,
       {"laptop:8"},
       0,
       ""},
      {"earlier sighting still matches", Machine(5), MatchOutcome::Matched, {"laptop:6"}, 0, ""},
      {"more signals the same wins", Machine(6), MatchOutcome::Matched, {"twin-a:9"}, 0, ""},
      {"platform differs", other_platform, MatchOutcome::NoMatch, {}, 0, "web-01:2"},
      {"unknown machine", Machine(77), MatchOutcome::NoMatch, {}, 0, ""},
  };
  for (const auto& c : cases) {
    const MatchResult got = inventory.Match(c.query, DefaultPolicy());
    EXPECT_EQ(got.Outcome, c.outcome) << c.what;
    EXPECT_EQ(Names(got.Best), c.best) << c.what;
    if (c.changed != 0 && !got.Best.empty()) {
      EXPECT_EQ(VerdictOf(got.Best.front(), c.changed), Verdict::Changed) << c.what;
    }
    EXPECT_EQ(got.Closest ? got.Closest->Name + ":" + std::to_string(got.Closest->Line) : "",
              c.closest)
        << c.what;
  }
}

TEST(InventoryReadTest, BadLinesStopTheReadingOrAreSkipped) {
  const std::string text = CompactLine("a", Machine(1)) + "b QX1-0000\n" +
                           CompactLine("c", Machine(3)) + "d\n" + CompactLine("a", Machine(4));
  auto strict = Inventory::Parse(text, "fleet.txt");
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(), "fleet.txt:2: " + Decode("QX1-0000").error().message());

  for (unsigned threads : {1u, 2u, 5u}) {
    const Inventory lenient = MustParse(text, {true, threads, {}});
    EXPECT_EQ(lenient.Entries(), 3u);
    EXPECT_EQ(lenient.Names(), 2u);
    ASSERT_EQ(lenient.Skipped().size(), 2u);
    EXPECT_EQ(lenient.Skipped()[0].Line, 2u);
    EXPECT_EQ(lenient.Skipped()[1].Line, 4u);
    EXPECT_EQ(lenient.Skipped()[1].Message, "no fingerprint after the name");
    EXPECT_EQ(lenient.EntryLine(2), 5u);
    EXPECT_EQ(lenient.EntryName(2), "a");
    EXPECT_EQ(lenient.EntryFingerprint(1), Machine(3));
  }
}

// A stream read by blocks gives what the same text in memory gives, whatever falls on the edge
// of a block; cheap comment lines push the fingerprints across the first edge.
TEST(InventoryReadTest, StreamReadByBlocksEqualsTheWholeText) {
  std::string text;
  std::size_t machine = 0;
  while (text.size() < (std::size_t{8} << 20) + 16384) {
    text += text.size() < (std::size_t{8} << 20) - 16384
                ? "# padding padding padding padding padding padding padding padding padding\n"
                : CompactLine(std::string("m").append(std::to_string(machine)),
                              Machine(static_cast<std::uint32_t>(machine))),
        ++machine;
  }
  text += CompactLine("last", Machine(999));
  text.pop_back();  // no line feed at the very end
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  std::vector<std::size_t> progress;
  InventoryOptions options;
  options.Progress = [&](std::size_t lines, std::size_t) { progress.push_back(lines); };
  auto streamed = Inventory::Read(file, "fleet.txt", options);
  std::fclose(file);
  ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
  const Inventory whole = MustParse(text);
  ASSERT_EQ(streamed->Entries(), whole.Entries());
  EXPECT_GT(whole.Entries(), 100u);
  EXPECT_EQ(progress.size(), 2u);
  for (std::size_t e = 0; e < whole.Entries(); ++e) {
    EXPECT_EQ(streamed->EntryLine(e), whole.EntryLine(e));
    EXPECT_EQ(streamed->EntryName(e), whole.EntryName(e));
    EXPECT_EQ(streamed->EntryFingerprint(e), whole.EntryFingerprint(e));
  }
  EXPECT_EQ(streamed->EntryName(streamed->Entries() - 1), "last");
}

TEST(InventoryClonesTest, GroupsNamesThatShareAnIdentity) {
  const std::string text =
      CompactLine("vm-a", Machine(1)) +
      CompactLine("vm-b", With(Machine(2), SignalMachineID, {Id(SignalMachineID, 1)})) +
      CompactLine("db1", Machine(3)) + CompactLine("lb-1", Machine(4)) +
      CompactLine("lb-2", With(Machine(5), SignalMACAddresses,
                               {Id(SignalMACAddresses, 4), Id(SignalMACAddresses, 55)})) +
      CompactLine("db1.example.com", With(Machine(3), SignalSystemDisk, {Id(3, 33)})) +
      CompactLine("web", Machine(6)) + CompactLine("web", Machine(6));
  const std::vector<CloneGroup> groups = MustParse(text).Clones(DefaultPolicy());
  ASSERT_EQ(groups.size(), 2u);

  EXPECT_FALSE(groups[0].SameMachine);
  EXPECT_EQ(groups[0].Shared, std::vector<SignalType>{SignalMachineID});
  ASSERT_EQ(groups[0].Members.size(), 2u);
  EXPECT_EQ(groups[0].Members[0].Name, "vm-a");
  EXPECT_EQ(groups[0].Members[1].Name, "vm-b");
  EXPECT_EQ(groups[0].Members[1].Line, 2u);
  EXPECT_FALSE(groups[0].Members[1].SameMachine);
  EXPECT_EQ(groups[0].Members[1].Reason, "signal 1 changed");

  EXPECT_TRUE(groups[1].SameMachine);
  EXPECT_EQ(groups[1].Shared, (std::vector<SignalType>{1, 2, 4, 5, 6, 7, 8}));
  ASSERT_EQ(groups[1].Members.size(), 2u);
  EXPECT_EQ(groups[1].Members[1].Name, "db1.example.com");
  EXPECT_EQ(groups[1].Members[1].Reason, "7 signals the same");

  const std::string apart = CompactLine("a", Machine(1)) + CompactLine("b", Machine(2));
  EXPECT_TRUE(MustParse(apart).Clones(DefaultPolicy()).empty());
}

// ---- The index against comparing every pair ----

struct Source {
  std::string name;
  Fingerprint fp;
};

// Fingerprints drawn from small pools of digests, so that sharing is frequent, with every state,
// missing signals and, now and then, another platform or architecture.
Fingerprint RandomFingerprint(SplitMix& random) {
  Fingerprint fp{1,
                 random.Next() % 10 == 0 ? Platform{2} : PlatformLinux,
                 random.Next() % 20 == 0 ? Architecture{2} : ArchitectureX8664,
                 {}};
  for (SignalType type = 1; type <= 8; ++type) {
    const std::uint64_t roll = random.Next() % 20;
    if (roll == 0) continue;  // missing
    Signal signal{type, StateAvailable, {}};
    if (roll <= 3) {
      signal.State = static_cast<CollectionState>(roll == 1   ? StateNotCollected
                                                  : roll == 2 ? StateUnavailable
                                                              : StateFailed);
    } else {
      const std::size_t count = type == 3 || type == 4 ? 1 + random.Next() % 3 : 1;
      for (std::size_t i = 0; i < count; ++i) {
        signal.Values.push_back(Id(type, static_cast<std::uint32_t>(random.Next() % 7)));
      }
      std::sort(signal.Values.begin(), signal.Values.end());
      signal.Values.erase(std::unique(signal.Values.begin(), signal.Values.end()),
                          signal.Values.end());
    }
    fp.Signals.push_back(signal);
  }
  return fp;
}

int Rank(const ComparisonSummary& a, const ComparisonSummary& b) {
  if (a.Same != b.Same) return a.Same > b.Same ? -1 : 1;
  if (a.Changed != b.Changed) return a.Changed < b.Changed ? -1 : 1;
  return 0;
}

// Match by comparing the query with every entry.
MatchResult Pairwise(const std::vector<Source>& entries, const Fingerprint& query,
                     const Policy& policy) {
  std::map<std::string, Candidate> best;
  std::optional<Candidate> closest;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Candidate c{entries[i].name, i + 1, Compare(entries[i].fp, query), {}};
    c.Decision = Decide(c.Comparison, policy);
    if (!c.Decision.SameMachine) {
      if (c.Comparison.Summary.Same > 0 &&
          (!closest || Rank(c.Comparison.Summary, closest->Comparison.Summary) <= 0)) {
        closest = c;
      }
      continue;
    }
    auto it = best.find(c.Name);
    if (it == best.end() || Rank(c.Comparison.Summary, it->second.Comparison.Summary) <= 0) {
      best[c.Name] = c;
    }
  }
  MatchResult result;
  for (auto& [name, c] : best) {
    if (!result.Best.empty()) {
      const int order = Rank(c.Comparison.Summary, result.Best.front().Comparison.Summary);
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
  if (result.Best.empty()) result.Closest = closest;
  return result;
}

void ExpectSameCandidate(const Candidate& got, const Candidate& want, const std::string& where) {
  EXPECT_EQ(got.Name, want.Name) << where;
  EXPECT_EQ(got.Line, want.Line) << where;
  EXPECT_EQ(got.Comparison.Signals, want.Comparison.Signals) << where;
  EXPECT_EQ(got.Comparison.Summary, want.Comparison.Summary) << where;
  EXPECT_EQ(got.Decision.Reason, want.Decision.Reason) << where;
}

TEST(InventoryIndexTest, AnswersAsComparingEveryPair) {
  const Policy policies[] = {
      DefaultPolicy(),
      {1, {}},
      {3, {SignalMachineID, SignalSystemDisk}},
      {0, {SignalProductUUID}},
  };
  std::map<MatchOutcome, int> seen;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    SplitMix random{seed};
    std::vector<Source> entries;
    std::string text;
    for (int i = 0; i < 150; ++i) {
      Source s{"host-" + std::to_string(random.Next() % 60), RandomFingerprint(random)};
      text += CompactLine(s.name, s.fp);
      entries.push_back(std::move(s));
    }
    const Inventory inventory = MustParse(text);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      ASSERT_EQ(inventory.EntryFingerprint(e), entries[e].fp);
    }
    for (int q = 0; q < 100; ++q) {
      // Random draws, draws that mostly miss the pools, and fingerprints of the inventory.
      Fingerprint query =
          q % 2 == 0 ? RandomFingerprint(random) : entries[random.Next() % entries.size()].fp;
      if (q % 4 == 2) {
        for (Signal& s : query.Signals) {
          for (Digest& d : s.Values) d.bytes[2] = static_cast<std::uint8_t>(random.Next() % 4);
          std::sort(s.Values.begin(), s.Values.end());
          s.Values.erase(std::unique(s.Values.begin(), s.Values.end()), s.Values.end());
        }
      }
      for (const Policy& policy : policies) {
        const std::string where = "seed " + std::to_string(seed) + " query " + std::to_string(q) +
                                  " min-same " + std::to_string(policy.MinSame);
        const MatchResult got = inventory.Match(query, policy);
        const MatchResult want = Pairwise(entries, query, policy);
        ASSERT_EQ(got.Outcome, want.Outcome) << where;
        ++seen[got.Outcome];
        ASSERT_EQ(got.Best.size(), want.Best.size()) << where;
        for (std::size_t i = 0; i < got.Best.size(); ++i) {
          ExpectSameCandidate(got.Best[i], want.Best[i], where);
        }
        ASSERT_EQ(got.Closest.has_value(), want.Closest.has_value()) << where;
        if (got.Closest) ExpectSameCandidate(*got.Closest, *want.Closest, where);
      }
    }
  }
  // The draws reach every outcome, each often.
  for (const MatchOutcome outcome :
       {MatchOutcome::Matched, MatchOutcome::NoMatch, MatchOutcome::Ambiguous}) {
    EXPECT_GT(seen[outcome], 100) << MatchOutcomeName(outcome);
  }
}

// Clone groups against linking every pair of names that share an identifying digest.
TEST(InventoryIndexTest, ClonesAsComparingEveryPair) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    SplitMix random{seed * 77};
    std::vector<Source> entries;
    std::string text;
    for (int i = 0; i < 120; ++i) {
      // Larger pools than for matching, so that some names stay apart.
      Fingerprint fp = RandomFingerprint(random);
      for (Signal& s : fp.Signals) {
        for (Digest& d : s.Values) d.bytes[2] = static_cast<std::uint8_t>(random.Next() % 12);
        std::sort(s.Values.begin(), s.Values.end());
        s.Values.erase(std::unique(s.Values.begin(), s.Values.end()), s.Values.end());
      }
      Source s{std::string("n").append(std::to_string(random.Next() % 90)), fp};
      text += CompactLine(s.name, s.fp);
      entries.push_back(std::move(s));
    }
    std::vector<std::string> names;  // by first line
    for (const Source& s : entries) {
      if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
    }
    const auto id = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const auto shares = [](const Fingerprint& a, const Fingerprint& b, SignalType type) {
      for (const Signal& x : a.Signals) {
        for (const Signal& y : b.Signals) {
          if (x.Type != type || y.Type != type) continue;
          for (const Digest& d : x.Values) {
            if (std::find(y.Values.begin(), y.Values.end(), d) != y.Values.end()) return true;
          }
        }
      }
      return false;
    };
    std::vector<std::size_t> group(names.size());
    std::iota(group.begin(), group.end(), 0);
    const auto find = [&](std::size_t n) {
      while (group[n] != n) n = group[n];
      return n;
    };
    for (const Source& a : entries) {
      for (const Source& b : entries) {
        for (SignalType type = 1; type <= 8; ++type) {
          if (IdentifiesOneMachine(type) && a.name != b.name && shares(a.fp, b.fp, type)) {
            const std::size_t x = find(id(a.name));
            const std::size_t y = find(id(b.name));
            group[std::max(x, y)] = std::min(x, y);
          }
        }
      }
    }
    std::map<std::size_t, std::vector<std::string>> want;
    for (const std::string& name : names) want[find(id(name))].push_back(name);
    std::erase_if(want, [](const auto& g) { return g.second.size() < 2; });

    const std::vector<CloneGroup> got = MustParse(text).Clones(DefaultPolicy());
    ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
    auto w = want.begin();
    for (const CloneGroup& g : got) {
      std::vector<std::string> members;
      for (const CloneMember& m : g.Members) members.push_back(m.Name);
      EXPECT_EQ(members, w->second) << "seed " << seed;
      for (SignalType type = 1; type <= 8; ++type) {
        bool shared = false;
        for (const Source& a : entries) {
          for (const Source& b : entries) {
            shared = shared || (a.name != b.name && find(id(a.name)) == w->first &&
                                find(id(b.name)) == w->first && shares(a.fp, b.fp, type));
          }
        }
        EXPECT_EQ(std::count(g.Shared.begin(), g.Shared.end(), type), shared ? 1 : 0)
            << "seed " << seed << " type " << int{type};
      }
      ++w;
    }
  }
}

}  // namespace
}  // namespace nodestamp
