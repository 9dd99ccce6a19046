#include "fleet/summary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fleet/inventory.h"
#include "fleet/summary_testing.h"

namespace nodestamp::fleet {
namespace {

Inventory MustParse(const std::string& text) {
  auto inventory = Inventory::Parse(text, "fleet.txt");
  EXPECT_TRUE(inventory.has_value()) << inventory.error().message();
  return std::move(*inventory);
}

TEST(SummaryTest, CountsTheFixtureAsConstructed) {
  const Inventory inventory = MustParse(testing::SummaryInventory());
  const Summary s = Summarize(inventory, DefaultPolicy());

  EXPECT_EQ(s.Lines, 12u);
  EXPECT_EQ(s.Names, 8u);
  EXPECT_EQ(s.Platforms, (std::map<Platform, std::size_t>{{1, 8}}));
  EXPECT_EQ(s.Architectures, (std::map<Architecture, std::size_t>{{1, 7}, {2, 1}}));
  for (SignalType type = 1; type <= 8; ++type) {
    const bool mac = type == SignalMACAddresses;
    EXPECT_EQ(s.Signals[type], (StateCounts{mac ? 4u : 5u, mac ? 2u : 1u, 1, 1})) << int{type};
  }

  EXPECT_EQ(s.Resighted, 4u);
  // u1 is absent everywhere; one thing happened to each of a1, a2 and a3.
  const std::vector<std::pair<SignalType, VerdictCounts>> changes = {
      {SignalProductUUID, {2, 1, 0, 0, 1}},   {SignalMachineID, {3, 0, 0, 0, 1}},
      {SignalSystemDisk, {2, 1, 0, 0, 1}},    {SignalMACAddresses, {2, 0, 0, 1, 1}},
      {SignalBoardSerial, {3, 0, 0, 0, 1}},   {SignalChassisSerial, {3, 0, 0, 0, 1}},
      {SignalProductSerial, {3, 0, 0, 0, 1}}, {SignalTPMEndorsementKey, {2, 0, 1, 0, 1}},
  };
  for (const auto& [type, want] : changes) EXPECT_EQ(s.Verdicts[type], want) << int{type};

  EXPECT_EQ(s.CloneGroups, 1u);
  EXPECT_EQ(s.ClonedIdentities, 1u);
  ASSERT_EQ(s.TopGroups.size(), 1u);
  EXPECT_EQ(s.TopGroups[0].Shared, std::vector<SignalType>{SignalMachineID});
  EXPECT_FALSE(s.TopGroups[0].SameMachine);
  EXPECT_EQ(s.TopGroups[0].Members, 2u);
  EXPECT_EQ(s.TopGroups[0].FirstNames, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(s.SharedIdentifiers, 0u);
}

// Names are counted in parts, one a thread; the parts add up to the same whatever their number,
// even with more threads than names.
TEST(SummaryTest, CountsDoNotDependOnThreads) {
  const Inventory inventory = MustParse(testing::SummaryInventory());
  const Summary one = CountInventory(inventory, 1);
  EXPECT_EQ(one.Names, 8u);
  for (const unsigned threads : {2u, 3u, 8u, 13u}) {
    EXPECT_EQ(CountInventory(inventory, threads), one) << threads;
  }
}

TEST(SummaryTest, EmptyInventoryCountsNothing) {
  const Inventory inventory = MustParse("# nothing yet\n\n");
  const Summary s = Summarize(inventory, DefaultPolicy());
  EXPECT_EQ(s.Lines, 0u);
  EXPECT_EQ(s.Names, 0u);
  EXPECT_TRUE(s.Platforms.empty());
  EXPECT_EQ(s.Signals[1], StateCounts{});
  EXPECT_EQ(s.Resighted, 0u);
  EXPECT_EQ(s.CloneGroups, 0u);
}

// Findings come from the clone search in its order; the summary counts all of them and keeps the
// largest, most names first and ties in the order found.
TEST(SummaryTest, KeepsTheLargestFindingsAndCountsAll) {
  CloneFindings findings;
  for (std::size_t i = 0; i < 30; ++i) {
    const std::size_t members = 2 + i % 7;  // 2..8, repeating
    findings.Groups.push_back(
        {{SignalMachineID}, i % 2 == 0, members, {std::string("g").append(std::to_string(i))}});
    findings.Shared.push_back(
        {SignalSystemDisk, "0A", 100 + i % 3, {std::string("s").append(std::to_string(i))}});
  }
  Summary s;
  AddClones(s, findings);

  EXPECT_EQ(s.CloneGroups, 30u);
  EXPECT_EQ(s.ClonedIdentities, 15u);
  EXPECT_EQ(s.SharedIdentifiers, 30u);
  ASSERT_EQ(s.TopGroups.size(), kTopItems);
  ASSERT_EQ(s.TopShared.size(), kTopItems);
  // Groups of 8 members are i = 6, 13, 20, 27; then 7 members: 5, 12, 19, 26.
  std::vector<std::string> first;
  for (std::size_t i = 0; i < 8; ++i) first.push_back(s.TopGroups[i].FirstNames[0]);
  EXPECT_EQ(first,
            (std::vector<std::string>{"g6", "g13", "g20", "g27", "g5", "g12", "g19", "g26"}));
  for (std::size_t i = 1; i < kTopItems; ++i) {
    EXPECT_GE(s.TopGroups[i - 1].Members, s.TopGroups[i].Members);
    EXPECT_GE(s.TopShared[i - 1].Names, s.TopShared[i].Names);
  }
  EXPECT_EQ(s.TopShared[0].FirstNames[0], "s2");
  EXPECT_EQ(s.TopShared.back().Names, 101u);
}

}  // namespace
}  // namespace nodestamp::fleet
