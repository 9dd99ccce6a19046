#include "fleet/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "fleet/builder.h"
#include "fleet/inventory_testing.h"
#include "fleet/pairwise_testing.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using fleet::testing::AnsibleLine;
using fleet::testing::CompactLine;
using fleet::testing::Id;
using fleet::testing::JsonLine;
using fleet::testing::Machine;
using fleet::testing::PairwiseMatch;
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
  EXPECT_EQ(inventory.EntryCount(), 8u);
  EXPECT_EQ(inventory.NameCount(), 7u);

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

// Twenty boards share one firmware UUID and nothing else: a query the policy refuses, sharing only
// that UUID, is closest to the latest of them, as to any entry of the best rank.
TEST(InventoryMatchTest, ClosestOfManyHoldersOfOneDigestIsTheLatest) {
  const Digest firmware = Id(SignalProductUUID, 777);
  std::string text;
  for (std::uint32_t i = 0; i < 20; ++i) {
    // Built with append, which GCC 12's release build does not flag as an overlapping copy.
    std::string name = "h";
    name.append(std::to_string(i));
    text += CompactLine(name, With(Machine(100 + i), SignalProductUUID, {firmware}));
  }
  const MatchResult got =
      MustParse(text).Match(With(Machine(200), SignalProductUUID, {firmware}), DefaultPolicy());
  EXPECT_EQ(got.Outcome, MatchOutcome::NoMatch);
  ASSERT_TRUE(got.Closest.has_value());
  EXPECT_EQ(got.Closest->Name + ":" + std::to_string(got.Closest->Line), "h19:20");
}

TEST(InventoryReadTest, BadLinesStopTheReadingOrAreSkipped) {
  const std::string text = CompactLine("a", Machine(1)) + "b QX1-0000\n" +
                           CompactLine("c", Machine(3)) + "d\n" + CompactLine("a", Machine(4));
  auto strict = Inventory::Parse(text, "fleet.txt");
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(), "fleet.txt:2: " + Decode("QX1-0000").error().message());

  for (unsigned threads : {1u, 2u, 5u}) {
    const Inventory lenient = MustParse(text, {true, threads, {}, {}});
    EXPECT_EQ(lenient.EntryCount(), 3u);
    EXPECT_EQ(lenient.NameCount(), 2u);
    ASSERT_EQ(lenient.Skipped().size(), 2u);
    EXPECT_EQ(lenient.Skipped()[0].Line, 2u);
    EXPECT_EQ(lenient.Skipped()[1].Line, 4u);
    EXPECT_EQ(lenient.Skipped()[1].Message, "no fingerprint after the name");
    EXPECT_EQ(lenient.EntryLine(2), 5u);
    EXPECT_EQ(lenient.EntryName(2), "a");
    EXPECT_EQ(lenient.EntryFingerprint(1), Machine(3));
  }
}

// Names are numbered in the order of their first lines, and each lists its entries in line
// order, also when a name comes back after others.
TEST(InventoryReadTest, EachNameListsItsEntriesInLineOrder) {
  const std::string text = CompactLine("b", Machine(1)) + CompactLine("a", Machine(2)) +
                           CompactLine("b", Machine(3)) + CompactLine("c", Machine(4)) +
                           CompactLine("a", Machine(5)) + CompactLine("b", Machine(6));
  const Inventory inventory = MustParse(text);
  const std::vector<std::vector<std::uint32_t>> want = {{0, 2, 5}, {1, 4}, {3}};
  ASSERT_EQ(inventory.NameCount(), want.size());
  for (std::size_t name = 0; name < want.size(); ++name) {
    const auto entries = inventory.NameEntries(name);
    EXPECT_EQ(std::vector<std::uint32_t>(entries.begin(), entries.end()), want[name]) << name;
    EXPECT_EQ(inventory.EntryName(entries.front()), std::string(1, "bac"[name]));
  }
}

// No line may exceed 1 MiB, whether the inventory is text in memory or a stream, and whether the
// line ends or not. A stream's line of a whole block (8 MiB) is refused before it is cut into
// lines: eight comment lines of 1 MiB fill the first block to its last byte, so that the second
// holds no line end.
TEST(InventoryReadTest, LinesLongerThanOneMebibyteAreRefused) {
  const std::string name(std::size_t{3} << 19, 'n');  // 1.5 MiB
  const std::string text = CompactLine("a", Machine(1)) + CompactLine(name, Machine(2));
  std::string blocks;
  blocks.reserve(std::size_t{16} << 20);
  for (int i = 0; i < 8; ++i) blocks.append("#").append((std::size_t{1} << 20) - 2, 'c') += '\n';
  blocks.append(std::size_t{8} << 20, 'n');
  const struct {
    std::string_view input;
    const char* error;
  } cases[] = {
      {text, "fleet.txt:2: line longer than 1 MiB"},
      {std::string_view(text).substr(0, text.size() - 1), "fleet.txt:2: line longer than 1 MiB"},
      {blocks, "fleet.txt:9: line longer than 1 MiB"},
  };
  for (const auto& c : cases) {
    auto parsed = Inventory::Parse(c.input, "fleet.txt");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.error);
    std::FILE* file = std::tmpfile();
    std::fwrite(c.input.data(), 1, c.input.size(), file);
    std::rewind(file);
    auto streamed = Inventory::Read(file, "fleet.txt");
    std::fclose(file);
    ASSERT_FALSE(streamed.has_value());
    EXPECT_EQ(streamed.error().message(), c.error);
  }
  const Inventory skipped = MustParse(text, {true, 1, {}, {}});
  EXPECT_EQ(skipped.EntryCount(), 1u);
}

// A stream read by blocks gives what the same text in memory gives, whatever falls on the edge
// of a block; cheap comment lines push the fingerprints across the first edge.
TEST(InventoryReadTest, StreamReadByBlocksEqualsTheWholeText) {
  std::string text;
  std::string first;  // the first name, given again on the last line
  for (std::size_t machine = 0; text.size() < (std::size_t{8} << 20) + 16384; ++machine) {
    if (text.size() < (std::size_t{8} << 20) - 16384) {
      text += "# padding padding padding padding padding padding padding padding padding\n";
      continue;
    }
    const std::string name = std::string("m").append(std::to_string(machine));
    if (first.empty()) first = name;
    text += CompactLine(name, Machine(static_cast<std::uint32_t>(machine)));
  }
  text += CompactLine(first, Machine(999));  // a name of the first block again, in the second
  text.pop_back();                           // no line feed at the very end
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
  ASSERT_EQ(streamed->EntryCount(), whole.EntryCount());
  EXPECT_GT(whole.EntryCount(), 100u);
  EXPECT_EQ(streamed->NameCount(), whole.NameCount());
  EXPECT_EQ(whole.NameCount(), whole.EntryCount() - 1);
  EXPECT_EQ(progress.size(), 2u);
  for (std::size_t e = 0; e < whole.EntryCount(); ++e) {
    EXPECT_EQ(streamed->EntryLine(e), whole.EntryLine(e));
    EXPECT_EQ(streamed->EntryName(e), whole.EntryName(e));
    EXPECT_EQ(streamed->EntryFingerprint(e), whole.EntryFingerprint(e));
  }
  EXPECT_EQ(streamed->EntryName(streamed->EntryCount() - 1), first);

  // A bad line in the second block is named by its line in the whole stream.
  const std::size_t lines = whole.EntryLine(whole.EntryCount() - 1);
  text += "\nbad QX1-0000";
  file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  auto refused = Inventory::Read(file, "fleet.txt", {});
  std::fclose(file);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with(
      std::string("fleet.txt:").append(std::to_string(lines + 1)).append(": ")))
      << refused.error().message();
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
  const std::vector<CloneGroup> groups = MustParse(text).Clones(DefaultPolicy()).Groups;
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
  EXPECT_TRUE(MustParse(apart).Clones(DefaultPolicy()).Groups.empty());
}

TEST(InventoryClonesTest, WidelyHeldDigestsAndReusedNamesLinkNothing) {
  const Digest firmware = Id(SignalProductUUID, 777);
  std::string text;
  for (std::uint32_t i = 0; i < 4; ++i) {  // lines 1-4: one firmware UUID on four boards
    text += CompactLine("board-" + std::to_string(i),
                        With(Machine(20 + i), SignalProductUUID, {firmware}));
  }
  // Lines 5-8: a host name used on two unrelated machines, each a clone of another name's.
  text += CompactLine("ubuntu", Machine(30)) + CompactLine("ubuntu", Machine(31)) +
          CompactLine("x", With(Machine(40), SignalMachineID, {Id(SignalMachineID, 30)})) +
          CompactLine("y", With(Machine(41), SignalMachineID, {Id(SignalMachineID, 31)}));
  // Lines 9-11: a chain of three names, a-b by machine identifier, b-c by disk.
  text += CompactLine("a", Machine(50)) +
          CompactLine("b", With(Machine(51), SignalMachineID, {Id(SignalMachineID, 50)})) +
          CompactLine("c", With(Machine(52), SignalSystemDisk, {Id(SignalSystemDisk, 51)}));
  const Inventory inventory = MustParse(text);

  CloneOptions options;
  options.SharedLimit = 3;
  const CloneReport report = inventory.Clones(DefaultPolicy(), options);
  ASSERT_EQ(report.SharedIdentifiers.size(), 1u);
  const SharedIdentifier& shared = report.SharedIdentifiers[0];
  EXPECT_EQ(shared.Type, SignalProductUUID);
  EXPECT_EQ(shared.Value, firmware);
  EXPECT_EQ(shared.Names, 4u);
  ASSERT_EQ(shared.First.size(), 4u);
  EXPECT_EQ(shared.First[3].Name, "board-3");
  EXPECT_EQ(shared.First[3].Line, 4u);

  ASSERT_EQ(report.ReusedNames.size(), 1u);
  EXPECT_EQ(report.ReusedNames[0].Name, "ubuntu");
  EXPECT_EQ(report.ReusedNames[0].FirstLine, 5u);
  EXPECT_EQ(report.ReusedNames[0].Lines, 2u);

  const auto members = [](const CloneGroup& g) {
    std::vector<std::string> out;
    for (const CloneMember& m : g.Members) out.push_back(m.Name + ":" + std::to_string(m.Line));
    return out;
  };
  ASSERT_EQ(report.Groups.size(), 3u);
  EXPECT_EQ(members(report.Groups[0]), (std::vector<std::string>{"ubuntu:5", "x:7"}));
  EXPECT_EQ(members(report.Groups[1]), (std::vector<std::string>{"ubuntu:6", "y:8"}));
  EXPECT_FALSE(report.Groups[2].Summarized);
  EXPECT_EQ(report.Groups[2].MemberCount, 3u);
  // c shares nothing with a: its first line stands for it.
  EXPECT_EQ(report.Groups[2].Members[2].Reason, "signal 1 changed");

  options.SharedLimit = 2;
  options.Listed = 2;
  const CloneReport small = inventory.Clones(DefaultPolicy(), options);
  EXPECT_EQ(small.SharedIdentifiers.size(), 1u);
  ASSERT_EQ(small.Groups.size(), 3u);
  const CloneGroup& chain = small.Groups[2];
  EXPECT_TRUE(chain.Summarized);
  EXPECT_FALSE(chain.SameMachine);
  EXPECT_EQ(chain.MemberCount, 3u);
  EXPECT_EQ(members(chain), (std::vector<std::string>{"a:9", "b:10"}));

  options.AllMembers = true;
  const CloneGroup all = inventory.Clones(DefaultPolicy(), options).Groups[2];
  EXPECT_FALSE(all.Summarized);
  EXPECT_EQ(all.Members.size(), 3u);
}

// A name seen on many identical lines is judged once per distinct fingerprint, with the verdict
// of comparing every pair.
TEST(InventoryClonesTest, RepeatedLinesGiveTheVerdictOfEveryPair) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += CompactLine("first", Machine(60)) +
            CompactLine("second", With(Machine(61), SignalMachineID, {Id(SignalMachineID, 60)}));
  }
  text += CompactLine("second", With(Machine(60), SignalSystemDisk, {Id(SignalSystemDisk, 5)}));
  const CloneReport report = MustParse(text).Clones(DefaultPolicy());
  ASSERT_EQ(report.Groups.size(), 1u);
  EXPECT_TRUE(report.Groups[0].SameMachine);
  EXPECT_EQ(report.Groups[0].Members[1].Reason, "7 signals the same");
}

// ---- The index against comparing every pair ----

struct Source {
  std::string name;
  Fingerprint fp;
};

// Fingerprints drawn from small pools of digests, so that sharing is frequent, with every state,
// missing signals and, now and then, another platform or architecture. With hot, half of the
// digests come from a pool of two per type, so that each of those is held by far more entries
// than the index walks one by one. With uniform, every signal is available with one digest, so
// that entries differ in shape only by platform, architecture and the hot digests they hold: the
// index then puts many of them in one class.
Fingerprint RandomFingerprint(SplitMix& random, bool hot = false, bool uniform = false) {
  Fingerprint fp{1,
                 random.Next() % 10 == 0 ? Platform{2} : PlatformLinux,
                 random.Next() % 20 == 0 ? Architecture{2} : ArchitectureX8664,
                 {}};
  for (SignalType type = 1; type <= 8; ++type) {
    const std::uint64_t roll = uniform ? 4 : random.Next() % 20;
    if (roll == 0) continue;  // missing
    Signal signal{type, StateAvailable, {}};
    if (roll <= 3) {
      signal.State = static_cast<CollectionState>(roll == 1   ? StateNotCollected
                                                  : roll == 2 ? StateUnavailable
                                                              : StateFailed);
    } else {
      const std::size_t count = (type == 3 || type == 4) && !uniform ? 1 + random.Next() % 3 : 1;
      for (std::size_t i = 0; i < count; ++i) {
        const bool from_hot = hot && random.Next() % 2 == 0;
        signal.Values.push_back(Id(type, from_hot
                                             ? 1000 + static_cast<std::uint32_t>(random.Next() % 2)
                                             : static_cast<std::uint32_t>(random.Next() % 7)));
      }
      std::sort(signal.Values.begin(), signal.Values.end());
      signal.Values.erase(std::unique(signal.Values.begin(), signal.Values.end()),
                          signal.Values.end());
    }
    fp.Signals.push_back(signal);
  }
  return fp;
}

// The query shapes of a fleet with hot digests: an entry with its disk or a network address
// replaced (a known machine of a hot family), and a machine never enrolled whose digests are all
// new but, with a hot digest, one drawn from the hot pool of its type (so that its closest entries
// are the hot classes) or, without, none (no closest entry at all).
enum class HotShape { ChangedPart, UnknownWithHotDigest, Unknown };

Fingerprint HotShapeQuery(SplitMix& random, const Fingerprint& entry, HotShape shape, int q) {
  Fingerprint query = shape == HotShape::ChangedPart ? entry : RandomFingerprint(random);
  const auto fresh = [&](SignalType type) {
    return Id(type, 5000 + static_cast<std::uint32_t>(q));
  };
  std::vector<Signal*> available;
  for (Signal& s : query.Signals) {
    if (s.State != StateAvailable) continue;
    available.push_back(&s);
    if (shape == HotShape::ChangedPart) {
      if ((s.Type == SignalSystemDisk || s.Type == SignalMACAddresses) && !s.Values.empty()) {
        s.Values[random.Next() % s.Values.size()] = fresh(s.Type);
      }
      continue;
    }
    for (Digest& d : s.Values) d = fresh(s.Type);
  }
  if (shape == HotShape::UnknownWithHotDigest && !available.empty()) {
    Signal& s = *available[random.Next() % available.size()];
    s.Values.push_back(Id(s.Type, 1000 + static_cast<std::uint32_t>(random.Next() % 2)));
  }
  for (Signal& s : query.Signals) {
    std::sort(s.Values.begin(), s.Values.end());
    s.Values.erase(std::unique(s.Values.begin(), s.Values.end()), s.Values.end());
  }
  return query;
}

void ExpectSameCandidate(const Candidate& got, const Candidate& want, const std::string& where) {
  EXPECT_EQ(got.Name, want.Name) << where;
  EXPECT_EQ(got.Line, want.Line) << where;
  EXPECT_EQ(got.Comparison.Signals, want.Comparison.Signals) << where;
  EXPECT_EQ(got.Comparison.Summary, want.Comparison.Summary) << where;
  EXPECT_EQ(got.Decision.Reason, want.Decision.Reason) << where;
}

// One test per seed, so that they run side by side: seeds 1 to 4 draw freely, 5 to 8 also from
// digests that many entries hold, 9 and 10 give every entry one disk and one network card.
class InventoryIndexSeedTest : public testing::TestWithParam<std::uint64_t> {};

TEST_P(InventoryIndexSeedTest, AnswersAsComparingEveryPair) {
  const Policy policies[] = {
      DefaultPolicy(),
      {1, {}},
      {3, {SignalMachineID, SignalSystemDisk}},
      {0, {SignalProductUUID}},
  };
  std::map<MatchOutcome, int> seen;
  const std::uint64_t seed = GetParam();
  const bool hot = seed > 4;
  const bool uniform = seed > 8;
  SplitMix random{seed};
  std::vector<Source> entries;
  std::string text;
  for (int i = 0; i < 150; ++i) {
    Source s{"host-" + std::to_string(random.Next() % 60), RandomFingerprint(random, hot, uniform)};
    text += CompactLine(s.name, s.fp);
    entries.push_back(std::move(s));
  }
  const Inventory inventory = MustParse(text);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    ASSERT_EQ(inventory.EntryFingerprint(e), entries[e].fp);
  }
  for (int q = 0; q < 130; ++q) {
    // Random draws, draws that miss the pools (of uniform entries, all but the hot pool: the
    // policies refuse many such queries, whose closest entries lie in classes of many), and
    // fingerprints of the inventory; then the shapes of a fleet with hot digests.
    Fingerprint query = q % 2 == 0 ? RandomFingerprint(random, hot, uniform)
                                   : entries[random.Next() % entries.size()].fp;
    if (q >= 100) {
      query = HotShapeQuery(random, entries[random.Next() % entries.size()].fp,
                            static_cast<HotShape>(q % 3), q);
    } else if (q % 4 == 2) {
      for (Signal& s : query.Signals) {
        for (Digest& d : s.Values) {
          if (uniform && (d == Id(s.Type, 1000) || d == Id(s.Type, 1001))) continue;
          d.bytes[2] = static_cast<std::uint8_t>(random.Next() % 4);
        }
        std::sort(s.Values.begin(), s.Values.end());
        s.Values.erase(std::unique(s.Values.begin(), s.Values.end()), s.Values.end());
      }
    }
    for (const Policy& policy : policies) {
      const std::string where = "seed " + std::to_string(seed) + " query " + std::to_string(q) +
                                " min-same " + std::to_string(policy.MinSame);
      const MatchResult got = inventory.Match(query, policy);
      const MatchResult want = PairwiseMatch(inventory, query, policy);
      ASSERT_EQ(got.Outcome, want.Outcome) << where;
      ++seen[got.Outcome];
      ASSERT_EQ(got.Best.size(), want.Best.size()) << where;
      EXPECT_EQ(got.Tied, want.Best.size()) << where;
      for (std::size_t i = 0; i < got.Best.size(); ++i) {
        ExpectSameCandidate(got.Best[i], want.Best[i], where);
      }
      // A short list is the head of the full one, with the same count.
      const MatchResult few = inventory.Match(query, policy, 2);
      EXPECT_EQ(few.Outcome, want.Outcome) << where;
      EXPECT_EQ(few.Tied, want.Best.size()) << where;
      ASSERT_EQ(few.Best.size(), std::min<std::size_t>(2, want.Best.size())) << where;
      for (std::size_t i = 0; i < few.Best.size(); ++i) {
        ExpectSameCandidate(few.Best[i], want.Best[i], where);
      }
      ASSERT_EQ(got.Closest.has_value(), want.Closest.has_value()) << where;
      if (got.Closest) ExpectSameCandidate(*got.Closest, *want.Closest, where);
    }
  }
  // The seed's draws reach every outcome, each often.
  for (const MatchOutcome outcome :
       {MatchOutcome::Matched, MatchOutcome::NoMatch, MatchOutcome::Ambiguous}) {
    EXPECT_GT(seen[outcome], 10) << MatchOutcomeName(outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, InventoryIndexSeedTest, testing::Range<std::uint64_t>(1, 11));

// One board family of 40 entries sharing a product UUID, in two shapes (one or two disks), some
// names on two lines, and queries of the shapes such a fleet sees, under policies that refuse
// or accept an entry that shares only the UUID: each answer, its short list included, is what
// comparing every entry gives, and the latest line of a class stands for it.
TEST(InventoryIndexTest, HotFamilyAnswersAsComparingEveryPair) {
  const Digest family = Id(SignalProductUUID, 4242);
  std::string text = CompactLine("other", Machine(1));
  for (std::uint32_t i = 0; i < 40; ++i) {
    Fingerprint fp = With(Machine(100 + i), SignalProductUUID, {family});
    if (i % 3 == 0) fp = With(fp, SignalSystemDisk, {Id(SignalSystemDisk, 100 + i), Id(3, 7000)});
    text += CompactLine("fam-" + std::to_string(i % 30), fp);
  }
  // A later line of a family name, another machine that shares the unknown query's disk alone:
  // as close as the family and later, so that its line stands for its name.
  text += CompactLine("fam-9", With(Machine(950), SignalSystemDisk, {Id(3, 5555)}));
  const Inventory inventory = MustParse(text);
  const Fingerprint known = With(Machine(107), SignalProductUUID, {family});
  const struct {
    const char* what;
    Fingerprint query;
    MatchOutcome outcome;  // under the default policy
    std::string closest;   // name:line under the default policy, or ""
  } cases[] = {
      {"known, new network card", With(known, SignalMACAddresses, {Id(4, 9999)}),
       MatchOutcome::Matched, ""},
      {"known, new disk", With(known, SignalSystemDisk, {Id(3, 9999)}), MatchOutcome::Matched, ""},
      {"unknown with the family's UUID",
       With(With(Machine(900), SignalProductUUID, {family}), SignalSystemDisk, {Id(3, 5555)}),
       MatchOutcome::NoMatch, "fam-9:42"},
      {"unknown", Machine(901), MatchOutcome::NoMatch, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inventory.Match(c.query, DefaultPolicy()).Outcome, c.outcome) << c.what;
    const MatchResult got = inventory.Match(c.query, DefaultPolicy());
    EXPECT_EQ(got.Closest ? got.Closest->Name + ":" + std::to_string(got.Closest->Line) : "",
              c.closest)
        << c.what;
    for (const Policy& policy : {DefaultPolicy(), Policy{1, {}}, Policy{0, {}}}) {
      for (const std::size_t limit : {std::numeric_limits<std::size_t>::max(), std::size_t{3}}) {
        const std::string where = std::string(c.what) + " min-same " +
                                  std::to_string(policy.MinSame) + " limit " +
                                  std::to_string(limit);
        const MatchResult answer = inventory.Match(c.query, policy, limit);
        const MatchResult want = PairwiseMatch(inventory, c.query, policy);
        EXPECT_EQ(answer.Outcome, want.Outcome) << where;
        EXPECT_EQ(answer.Tied, want.Best.size()) << where;
        ASSERT_EQ(answer.Best.size(), std::min(limit, want.Best.size())) << where;
        for (std::size_t i = 0; i < answer.Best.size(); ++i) {
          ExpectSameCandidate(answer.Best[i], want.Best[i], where);
        }
        ASSERT_EQ(answer.Closest.has_value(), want.Closest.has_value()) << where;
        if (answer.Closest) ExpectSameCandidate(*answer.Closest, *want.Closest, where);
      }
    }
  }
}

// An inventory kept in two parts, as a database keeps one: a part with every entry that holds a
// digest held by more than 16 entries (made once, for every query), and per query a part with
// the entries its other digests reach. Entries in both parts and names numbered apart in each
// must give the answer of the whole, which is that of comparing every pair.
TEST(InventoryIndexTest, SplitInTwoAnswersAsTheWhole) {
  const auto part = [](const Inventory& whole, auto&& wanted) {
    Inventory::Builder builder("part", 1);
    for (std::size_t e = 0; e < whole.EntryCount(); ++e) {
      const Fingerprint fp = whole.EntryFingerprint(e);
      if (!wanted(fp)) continue;
      EXPECT_TRUE(builder.Add(whole.EntryName(e), whole.EntryLine(e), fp).has_value());
    }
    auto built = builder.Finish();
    EXPECT_TRUE(built.has_value());
    return std::move(*built);
  };
  const auto holds_any = [](const Fingerprint& fp, const std::set<std::pair<int, Digest>>& keys) {
    for (const Signal& s : fp.Signals) {
      if (s.State != StateAvailable) continue;
      for (const Digest& d : s.Values) {
        if (keys.contains({s.Type, d})) return true;
      }
    }
    return false;
  };
  for (std::uint64_t seed = 5; seed <= 10; ++seed) {
    const bool uniform = seed > 8;
    SplitMix random{seed * 31};
    std::string text;
    std::vector<Fingerprint> prints;
    for (int i = 0; i < 150; ++i) {
      prints.push_back(RandomFingerprint(random, true, uniform));
      // Names reused by a few entries each, on lines in both parts.
      text += CompactLine("host-" + std::to_string(random.Next() % 60), prints.back());
    }
    const Inventory whole = MustParse(text);
    std::map<std::pair<int, Digest>, int> holders;
    for (const Fingerprint& fp : prints) {
      for (const Signal& s : fp.Signals) {
        if (s.State != StateAvailable) continue;
        for (const Digest& d : s.Values) ++holders[{s.Type, d}];
      }
    }
    std::set<std::pair<int, Digest>> hot;
    for (const auto& [key, count] : holders) {
      if (count > 16) hot.insert(key);
    }
    ASSERT_FALSE(hot.empty());
    const Inventory hot_part =
        part(whole, [&](const Fingerprint& fp) { return holds_any(fp, hot); });
    for (int q = 0; q < 60; ++q) {
      const Fingerprint query = q % 3 == 0 ? RandomFingerprint(random, true, uniform)
                                : q % 3 == 1
                                    ? prints[random.Next() % prints.size()]
                                    : HotShapeQuery(random, prints[random.Next() % prints.size()],
                                                    static_cast<HotShape>(q % 9 / 3), q);
      std::set<std::pair<int, Digest>> cold;
      for (const Signal& s : query.Signals) {
        if (s.State != StateAvailable) continue;
        for (const Digest& d : s.Values) {
          if (!hot.contains({s.Type, d})) cold.insert({s.Type, d});
        }
      }
      const Inventory cold_part =
          part(whole, [&](const Fingerprint& fp) { return holds_any(fp, cold); });
      for (const Policy& policy : {DefaultPolicy(), Policy{1, {}}, Policy{3, {SignalMachineID}}}) {
        for (const std::size_t limit : {std::numeric_limits<std::size_t>::max(), std::size_t{2}}) {
          const std::string where = "seed " + std::to_string(seed) + " query " + std::to_string(q) +
                                    " min-same " + std::to_string(policy.MinSame) + " limit " +
                                    std::to_string(limit);
          const MatchResult want = whole.Match(query, policy, limit);
          const MatchResult got = hot_part.MatchWith(cold_part, query, policy, limit);
          EXPECT_EQ(got.Outcome, want.Outcome) << where;
          EXPECT_EQ(got.Tied, want.Tied) << where;
          ASSERT_EQ(got.Best.size(), want.Best.size()) << where;
          for (std::size_t i = 0; i < got.Best.size(); ++i) {
            ExpectSameCandidate(got.Best[i], want.Best[i], where);
          }
          ASSERT_EQ(got.Closest.has_value(), want.Closest.has_value()) << where;
          if (got.Closest) ExpectSameCandidate(*got.Closest, *want.Closest, where);
        }
      }
    }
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
    // Entries are linked by an identifying digest they share, and the lines of a name with each
    // other unless they share no identifying digest among themselves (a reused name).
    const auto identifies = [&](const Source& a, const Source& b) {
      for (SignalType type = 1; type <= 8; ++type) {
        if (IdentifiesOneMachine(type) && shares(a.fp, b.fp, type)) return true;
      }
      return false;
    };
    const std::size_t count = entries.size();
    std::vector<std::size_t> own(count);
    std::vector<std::size_t> set(count);
    std::iota(own.begin(), own.end(), 0);
    std::iota(set.begin(), set.end(), 0);
    const auto find = [](std::vector<std::size_t>& parent, std::size_t n) {
      while (parent[n] != n) n = parent[n];
      return n;
    };
    const auto join = [&](std::vector<std::size_t>& parent, std::size_t a, std::size_t b) {
      a = find(parent, a);
      b = find(parent, b);
      parent[std::max(a, b)] = std::min(a, b);
    };
    for (std::size_t a = 0; a < count; ++a) {
      for (std::size_t b = 0; b < count; ++b) {
        if (!identifies(entries[a], entries[b])) continue;
        join(set, a, b);
        if (entries[a].name == entries[b].name) join(own, a, b);
      }
    }
    std::vector<std::string> reused;
    for (const std::string& name : names) {
      std::set<std::size_t> parts;
      for (std::size_t e = 0; e < count; ++e) {
        if (entries[e].name == name) parts.insert(find(own, e));
      }
      if (parts.size() > 1) {
        reused.push_back(name);
        continue;
      }
      for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b) {
          if (entries[a].name == name && entries[b].name == name) join(set, a, b);
        }
      }
    }
    // Sets by first entry, their names by first entry in the set.
    std::map<std::size_t, std::vector<std::string>> want;
    std::map<std::size_t, std::vector<std::size_t>> members;
    for (std::size_t e = 0; e < count; ++e) {
      std::vector<std::string>& in = want[find(set, e)];
      if (std::find(in.begin(), in.end(), entries[e].name) == in.end())
        in.push_back(entries[e].name);
      members[find(set, e)].push_back(e);
    }
    std::erase_if(want, [](const auto& g) { return g.second.size() < 2; });

    CloneOptions options;
    options.SharedLimit = 1000;
    const CloneReport got = MustParse(text).Clones(DefaultPolicy(), options);
    EXPECT_TRUE(got.SharedIdentifiers.empty());
    std::vector<std::string> got_reused;
    for (const ReusedName& r : got.ReusedNames) got_reused.push_back(r.Name);
    EXPECT_EQ(got_reused, reused) << "seed " << seed;
    ASSERT_EQ(got.Groups.size(), want.size()) << "seed " << seed;
    auto w = want.begin();
    for (const CloneGroup& g : got.Groups) {
      std::vector<std::string> names_got;
      for (const CloneMember& m : g.Members) names_got.push_back(m.Name);
      EXPECT_EQ(names_got, w->second) << "seed " << seed;
      EXPECT_EQ(g.MemberCount, w->second.size());
      const std::vector<std::size_t>& in = members[w->first];
      for (SignalType type = 1; type <= 8; ++type) {
        bool shared = false;
        for (const std::size_t a : in) {
          for (const std::size_t b : in) {
            shared = shared || (entries[a].name != entries[b].name &&
                                shares(entries[a].fp, entries[b].fp, type));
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
