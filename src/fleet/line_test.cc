/*
 * Checks the public line readers against lines built from the fixture machines. Each accepted form
 * must give the same name and fingerprint through ParseInventoryLine and through
 * ReadInventoryLineInto. Each refused line must give the same message through both. Blank and
 * comment lines must give nothing, and ReadQuery must also take a fingerprint with no name before
 * it.
 */
#include "fleet/line.h"

#include <gtest/gtest.h>

#include <string>

#include "fleet/inventory.h"
#include "fleet/inventory_testing.h"
#include "inspect/inspect.h"

namespace nodestamp {
namespace {

using fleet::testing::AnsibleLine;
using fleet::testing::Machine;
using fleet::testing::Report;
using inspect::testing::Compact;

// The reader's IsBlank does not count '\n', so a fixture's trailing line feed would stay in the
// payload; it is cut off before the line is read.
std::string Chomp(std::string line) {
  if (line.ends_with('\n')) line.pop_back();
  return line;
}

TEST(InventoryLineTest, EveryFormGivesTheNameAndTheFingerprint) {
  const Fingerprint fp = Machine(7);
  const std::string compact = Compact(fp);
  const std::string report = Report(fp);
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {"web-01 " + compact, "web-01"},
      {"web-01\t \t" + compact + " \r", "web-01"},
      {"  web-01 " + compact, "web-01"},
      {"web-01 " + report, "web-01"},
      {Chomp(AnsibleLine("web-01", fp)), "web-01"},
      {"web-01 | SUCCESS | rc=0 | (stdout) " + report, "web-01"},
      {"web-01 | CHANGED | rc=0 | (stdout) " + compact + " (stderr) note: slow disk", "web-01"},
  };
  for (const auto& c : cases) {
    auto got = ParseInventoryLine(c.line);
    ASSERT_TRUE(got.has_value()) << c.line << "\n" << got.error().message();
    ASSERT_TRUE(got->has_value()) << c.line;
    EXPECT_EQ((*got)->Name, c.name) << c.line;
    EXPECT_EQ((*got)->Decoded.Fingerprint, fp) << c.line;
    // The reader's way, into a fingerprint that held another machine.
    Fingerprint into = Machine(8);
    auto read = fleet::ReadInventoryLineInto(c.line, into);
    ASSERT_TRUE(read.has_value() && read->has_value()) << c.line;
    EXPECT_EQ(**read, c.name) << c.line;
    // Comparing the whole fingerprint shows that nothing of Machine(8) is left after its memory is
    // reused.
    EXPECT_EQ(into, fp) << c.line;
  }
}

TEST(InventoryLineTest, BlankAndCommentLinesAreSkipped) {
  // The indented comment passes because the line is trimmed before it is tested for '#'.
  for (const std::string line : {"", "   ", "\t\r", "# enrolled 2026-01-02", "  # indented"}) {
    auto got = ParseInventoryLine(line);
    ASSERT_TRUE(got.has_value()) << line;
    EXPECT_FALSE(got->has_value()) << line;
  }
}

TEST(InventoryLineTest, RefusedLinesSayWhy) {
  const Fingerprint fp = Machine(7);
  const std::string compact = Compact(fp);
  std::string corrupt = compact;
  // The character always changes, whatever it was: an 'A' becomes 'B' and anything else becomes
  // 'A'.
  corrupt[12] = corrupt[12] == 'A' ? 'B' : 'A';
  const std::string report = Report(fp);
  std::string wrong_hash = report;
  // Adding 5, the length of "\"h\":\"", gives the first character of the "h" value, so "f" still
  // decodes but the rendered report first differs at index h, which the message gives 1-based as h
  // + 1.
  const std::size_t h = wrong_hash.find("\"h\":\"") + 5;
  wrong_hash[h] = wrong_hash[h] == '0' ? '1' : '0';
  const struct {
    std::string line;
    std::string want;
  } cases[] = {
      {"web-01", "no fingerprint after the name"},
      {"web-01 hello",
       "not a fingerprint: want a compact text \"QX1-...\" or a JSON report \"{...}\""},
      {compact, "no name before the fingerprint"},
      {"web-01 " + compact + " again", "more than a name and a fingerprint on the line"},
      {"web-01 " + compact.substr(0, 20) + "\t" + compact.substr(20),
       "more than a name and a fingerprint on the line"},
      {"web-01 " + corrupt, Decode(corrupt).error().message()},
      {"web-01 " + wrong_hash,
       "JSON report does not agree with its fingerprint \"f\" (first difference at character " +
           std::to_string(h + 1) + ")"},
      {"web-01 {\"v\":1}", "JSON report without its fingerprint \"f\""},
      {"web-01 {\"v\":1,\"f\":\"" + corrupt + "\"}",
       "JSON report: " + Decode(corrupt).error().message()},
      {"web-01 | FAILED | rc=127 | (stdout)  (stderr) nodestamp: not found",
       "Ansible reports FAILED rc=127 for this host"},
      {"web-01 | UNREACHABLE! => {", "Ansible reports \"UNREACHABLE! => {\" for this host"},
      {"web-01 | CHANGED | rc=0 | " + compact, "Ansible line without \"(stdout)\""},
  };
  // ReadInventoryLineInto decodes a compact text before it looks for a blank, so the tab case
  // checks that its failed decode still ends in the message about more than a name and a
  // fingerprint.
  for (const auto& c : cases) {
    auto got = ParseInventoryLine(c.line);
    ASSERT_FALSE(got.has_value()) << c.line;
    EXPECT_EQ(got.error().message(), c.want) << c.line;
    Fingerprint into;
    auto read = fleet::ReadInventoryLineInto(c.line, into);
    ASSERT_FALSE(read.has_value()) << c.line;
    EXPECT_EQ(read.error().message(), c.want) << c.line;
  }
}

TEST(InventoryLineTest, QueriesMayBeBareFingerprints) {
  const Fingerprint fp = Machine(3);
  for (const std::string& line : {Compact(fp), Report(fp), "db-1 " + Compact(fp)}) {
    auto got = fleet::ReadQuery(line);
    ASSERT_TRUE(got.has_value() && got->has_value()) << line;
    EXPECT_EQ((*got)->Decoded.Fingerprint, fp);
    // A bare fingerprint has no name, so its Name is an empty view.
    EXPECT_EQ((*got)->Name, line.starts_with("db-1") ? "db-1" : "");
  }
}

}  // namespace
}  // namespace nodestamp
