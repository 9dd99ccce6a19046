/*
 * Tests that an inventory built entry by entry with Inventory::Builder answers Match, Clones and
 * Summarize exactly like the inventory parsed from the same text. Tests that Add refuses line
 * numbers that are zero, too large or not rising.
 */
#include "fleet/builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fleet/inventory.h"
#include "fleet/inventory_testing.h"
#include "fleet/summary.h"

namespace nodestamp {
namespace {

using fleet::testing::CompactLine;
using fleet::testing::Id;
using fleet::testing::Machine;
using fleet::testing::With;

// Reduces a match result to one comparable string: the outcome, the tie count, each best
// candidate's name, line and reason, and the closest candidate.
std::string Describe(const MatchResult& result) {
  std::string text(MatchOutcomeName(result.Outcome));
  text += " tied " + std::to_string(result.Tied);
  for (const Candidate& c : result.Best) {
    text += " " + c.Name + ":" + std::to_string(c.Line) + " " + c.Decision.Reason;
  }
  if (result.Closest)
    text += " closest " + result.Closest->Name + ":" + std::to_string(result.Closest->Line);
  return text;
}

// Reduces a clone report to one string: the groups with their members, then the shared
// identifiers, then the reused names.
std::string Describe(const CloneReport& report) {
  std::string text;
  for (const CloneGroup& g : report.Groups) {
    text += "group " + std::to_string(g.MemberCount) + (g.SameMachine ? " same" : " cloned");
    for (const CloneMember& m : g.Members) text += " " + m.Name + ":" + std::to_string(m.Line);
    text += ";";
  }
  for (const SharedIdentifier& s : report.SharedIdentifiers) {
    text += "shared " + std::to_string(s.Type) + " " + std::to_string(s.Names) + ";";
  }
  for (const ReusedName& r : report.ReusedNames) text += "reused " + r.Name + ";";
  return text;
}

// The same entries, read from a text and added one by one with the text's line numbers, give the
// same answers to every question.
TEST(InventoryBuilderTest, AnswersAsTheTextWithTheSameLines) {
  // web-01 appears twice, clone-a and clone-b share Machine(3) but differ in board serial, and
  // host has two different machines. The extra line feed, the comment and the blank line leave
  // gaps in the line numbers the builder is given.
  std::string text =
      "# fleet\n" + CompactLine("web-01", Machine(1)) + "\n" + CompactLine("web-02", Machine(2)) +
      CompactLine("web-01", Machine(1)) + CompactLine("clone-a", Machine(3)) +
      CompactLine("clone-b", With(Machine(3), SignalBoardSerial, {Id(5, 9)})) + "# gap\n\n" +
      CompactLine("host", Machine(4)) + CompactLine("host", Machine(5));
  // Four machines that all carry the same product UUID, which is more than the SharedLimit of 3
  // used below.
  for (std::uint32_t i = 0; i < 4; ++i) {
    text += CompactLine("family-" + std::to_string(i),
                        With(Machine(10 + i), SignalProductUUID, {Id(1, 77)}));
  }
  auto read = Inventory::Parse(text, "fleet.txt");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  Inventory::Builder builder("table", 1);
  for (std::size_t e = 0; e < read->EntryCount(); ++e) {
    auto added = builder.Add(read->EntryName(e), read->EntryLine(e), read->EntryFingerprint(e));
    ASSERT_TRUE(added.has_value()) << added.error().message();
  }
  auto built = builder.Finish();
  ASSERT_TRUE(built.has_value()) << built.error().message();
  ASSERT_EQ(built->EntryCount(), read->EntryCount());
  EXPECT_EQ(built->NameCount(), read->NameCount());

  // The queries are a known machine, the cloned machine, an unknown machine, a known machine with
  // a changed machine ID, and an unknown machine carrying the shared product UUID. Every stored
  // entry is also queried.
  std::vector<Fingerprint> queries = {Machine(1), Machine(3), Machine(99),
                                      With(Machine(12), SignalMachineID, {Id(2, 5)}),
                                      With(Machine(99), SignalProductUUID, {Id(1, 77)})};
  for (std::size_t e = 0; e < read->EntryCount(); ++e) queries.push_back(read->EntryFingerprint(e));
  for (std::size_t q = 0; q < queries.size(); ++q) {
    EXPECT_EQ(Describe(built->Match(queries[q], DefaultPolicy(), 10)),
              Describe(read->Match(queries[q], DefaultPolicy(), 10)))
        << "query " << q;
  }
  const CloneOptions options{.SharedLimit = 3};
  EXPECT_EQ(Describe(built->Clones(DefaultPolicy(), options)),
            Describe(read->Clones(DefaultPolicy(), options)));
  // Summaries are compared whole with ==, not through a string description.
  EXPECT_TRUE(fleet::Summarize(*built, DefaultPolicy(), options) ==
              fleet::Summarize(*read, DefaultPolicy(), options));
}

TEST(InventoryBuilderTest, RefusesLinesOutOfOrder) {
  const struct {
    std::size_t line;
    const char* want;
  } cases[] = {
      {0, "line 0 is not from 1 to 4294967295"},
      {4294967296, "line 4294967296 is not from 1 to 4294967295"},
      {7, "line 7 does not follow line 7"},
      {3, "line 3 does not follow line 7"},
  };
  for (const auto& c : cases) {
    Inventory::Builder builder("table", 1);
    ASSERT_TRUE(builder.Add("a", 7, Machine(1)).has_value());
    auto added = builder.Add("b", c.line, Machine(2));
    ASSERT_FALSE(added.has_value()) << c.line;
    EXPECT_EQ(added.error().message(), c.want);
  }
}

}  // namespace
}  // namespace nodestamp
