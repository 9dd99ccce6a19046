/*
 * Tests the summary subcommand of nodestamp-inspect through the InspectCommandTest fixture, whose
 * Inspect helper runs the command and returns its status, standard output and standard error.
 * SetUp writes the shared summary inventory to a file before each test, so the text, JSON and HTML
 * tests all read the same twelve lines and eight names. Some tests build a fleet::Summary directly
 * and call SummaryText, SummaryJSON or ThousandsSeparated without the command. The HTML tests
 * check that the page is stable and refers to nothing outside itself, and the last one reads the
 * page back through headless Chromium, skipping when no browser can start.
 */
#include "cmd/nodestamp-inspect/summary.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cmd/nodestamp-inspect/command_testing.h"
#include "fleet/answer_json.h"
#include "fleet/summary_testing.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {
namespace {

using fleet::testing::CompactLine;
using fleet::testing::Machine;

// Returns what Contents gives for the opened file, or an empty string when fopen fails, so to a
// caller a missing file and an empty file compare the same.
std::string ReadFile(const std::string& path) {
  // Binary mode keeps every byte as written, which the byte-for-byte page comparisons rely on.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  std::string text = Contents(file);
  std::fclose(file);
  return text;
}

// Adds the fixture inventory to the common command fixture; inventory_ is the path each test hands
// to Inspect.
class SummaryCommandTest : public InspectCommandTest {
 protected:
  void SetUp() override {
    InspectCommandTest::SetUp();
    // The path File returns is later read back with ReadFile to prove that no usage error
    // overwrote it.
    inventory_ = File("fleet.txt", fleet::testing::SummaryInventory());
  }

  std::string inventory_;
};

// The counts of the fixture, as its header explains them.
constexpr std::string_view kFixtureText =
    "12 lines, 8 names\n"
    "platforms: 8 on 1 linux; architectures: 7 on 1 x86-64, 1 on 2 arm64\n"
    "\n"
    "last sighting of each name:\n"
    "SIGNAL               AVAILABLE  UNAVAILABLE  FAILED  NOT COLLECTED\n"
    "product-uuid                 5            1       1              1\n"
    "machine-id                   5            1       1              1\n"
    "system-disk                  5            1       1              1\n"
    "mac-addresses                4            2       1              1\n"
    "board-serial                 5            1       1              1\n"
    "chassis-serial               5            1       1              1\n"
    "product-serial               5            1       1              1\n"
    "tpm-endorsement-key          5            1       1              1\n"
    "\n"
    "4 names seen more than once, first against last sighting:\n"
    "SIGNAL               SAME  CHANGED  APPEARED  VANISHED  ABSENT\n"
    "product-uuid            2        1         0         0       1\n"
    "machine-id              3        0         0         0       1\n"
    "system-disk             2        1         0         0       1\n"
    "mac-addresses           2        0         0         1       1\n"
    "board-serial            3        0         0         0       1\n"
    "chassis-serial          3        0         0         0       1\n"
    "product-serial          3        0         0         0       1\n"
    "tpm-endorsement-key     2        0         1         0       1\n"
    "\n"
    "1 clone group: 1 cloned identity, 0 machines under several names\n"
    "  2 names, cloned identity, sharing machine-id: c1, c2\n"
    "no shared identifier\n";

// Compares the whole text output at once, so any change in spacing, column widths or wording fails
// here.
TEST_F(SummaryCommandTest, TextOfTheFixture) {
  const Outcome got = Inspect({"summary", inventory_});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, kFixtureText);
  // Standard input reads the same.
  EXPECT_EQ(Inspect({"summary", "-"}, fleet::testing::SummaryInventory()).out, kFixtureText);
}

// The JSON is compared as one exact line, so key order and spacing are part of the contract;
// states and same hold the rows shared by most signals, and the signals that differ are spelled
// out.
TEST_F(SummaryCommandTest, JsonOfTheFixture) {
  const Outcome got = Inspect({"summary", "--json", inventory_});
  EXPECT_EQ(got.status, 0) << got.err;
  const std::string states = R"({"available":5,"unavailable":1,"failed":1,"not collected":1})";
  const std::string same = R"({"same":3,"changed":0,"appeared":0,"vanished":0,"absent":1})";
  EXPECT_EQ(got.out,
            R"({"lines":12,"names":8,"platforms":{"1":8},"architectures":{"1":7,"2":1},)"
            R"("signals":{"product-uuid":)" +
                states + R"(,"machine-id":)" + states + R"(,"system-disk":)" + states +
                R"(,"mac-addresses":{"available":4,"unavailable":2,"failed":1,"not collected":1})"
                R"(,"board-serial":)" +
                states + R"(,"chassis-serial":)" + states + R"(,"product-serial":)" + states +
                R"(,"tpm-endorsement-key":)" + states +
                R"(},"resighted":{"names":4,"verdicts":{)"
                R"("product-uuid":{"same":2,"changed":1,"appeared":0,"vanished":0,"absent":1},)"
                R"("machine-id":)" +
                same +
                R"(,"system-disk":{"same":2,"changed":1,"appeared":0,"vanished":0,"absent":1},)"
                R"("mac-addresses":{"same":2,"changed":0,"appeared":0,"vanished":1,"absent":1},)"
                R"("board-serial":)" +
                same + R"(,"chassis-serial":)" + same + R"(,"product-serial":)" + same +
                R"(,"tpm-endorsement-key":{"same":2,"changed":0,"appeared":1,"vanished":0,)"
                R"("absent":1}}},"clone_groups":1,"cloned_identities":1,"shared_identifiers":0,)"
                R"("largest_clone_groups":[{"names":2,"same_machine":false,"shared":)"
                R"(["machine-id"],"first_names":["c1","c2"]}],"largest_shared_identifiers":[]})"
                "\n");
}

// The policy reaches the clone search: with none of the signals that must never change, the
// clone pair is one machine under two names.
TEST_F(SummaryCommandTest, PolicyDecidesTheKindOfGroup) {
  // With no never-change signal and a minimum of one shared signal, the same fixture pair c1, c2
  // becomes one machine under two names instead of a cloned identity.
  const Outcome got = Inspect({"summary", "--never-change=none", "--min-same=1", inventory_});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("1 clone group: 0 cloned identities, 1 machine under several names\n"
                         "  2 names, one machine, sharing machine-id: c1, c2\n"),
            std::string::npos)
      << got.out;
}

// The shared limit reaches the clone search: held by more names than the limit, the clone pair's
// machine identifier is a shared identifier and links no group.
TEST_F(SummaryCommandTest, SharedLimitMakesSharedIdentifiers) {
  // The clone pair's machine-id is held by two names, more than the limit of 1, so it is reported
  // as a shared identifier and the group count drops from 1 to 0.
  const Outcome got = Inspect({"summary", "--json", "--shared-limit=1", inventory_});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find(R"("clone_groups":0,"cloned_identities":0,"shared_identifiers":1,)"),
            std::string::npos)
      << got.out;
  EXPECT_NE(got.out.find(R"("largest_shared_identifiers":[{"signal":"machine-id",)"),
            std::string::npos)
      << got.out;
  EXPECT_NE(got.out.find(R"("names":2,"first_names":["c1","c2"]}])"), std::string::npos) << got.out;
}

// Shared identifiers come from the clone search as plain findings; the text lists the five
// largest groups and identifiers, the JSON the twenty largest.
TEST_F(SummaryCommandTest, CloneFindingsInTextAndJson) {
  // Seven groups with 2 to 8 names each, so the text's limit of five shows the groups of 8, 7, 6,
  // 5 and 4 names and drops two.
  fleet::CloneFindings findings;
  for (std::size_t i = 0; i < 7; ++i) {
    // Only the last group, i == 6, sets the flag that the text renders as "one machine"; it is
    // also the largest, with 2 + 6 = 8 names.
    findings.Groups.push_back({{SignalMachineID}, i == 6, 2 + i, {"g" + std::to_string(i), "h"}});
  }
  // The first names listed are fewer than the count: 1234 names with three shown gives "and 1,231
  // more" in the text.
  findings.Shared.push_back(
      {SignalProductSerial, "0123456789ABCDEF0123456789ABCDEF", 1234, {"x", "y", "z"}});
  // A quoted name checks that the text prints it as is while the JSON escapes the quotes.
  findings.Shared.push_back({SignalMachineID, "FEDCBA9876543210FEDCBA9876543210", 51, {"\"q\""}});
  fleet::Summary summary;
  fleet::AddClones(summary, findings);

  // The text lists groups from largest to smallest and shortens each digest to its first 16
  // characters; "and 6 more" is the 8 names of g6 minus the two shown.
  const std::string text = SummaryText(summary);
  EXPECT_NE(text.find("\n7 clone groups: 6 cloned identities, 1 machine under several names\n"
                      "  8 names, one machine, sharing machine-id: g6, h and 6 more\n"
                      "  7 names, cloned identity, sharing machine-id: g5, h and 5 more\n"),
            std::string::npos)
      << text;
  // After the fifth group a pointer line sends the reader to the clones command for the rest.
  EXPECT_NE(text.find("  4 names, cloned identity, sharing machine-id: g2, h and 2 more\n"
                      "  (nodestamp-inspect clones lists every group)\n"
                      "2 shared identifiers, linking no names:\n"
                      "  product-serial 0123456789ABCDEF: 1,234 names: x, y, z and 1,231 more\n"
                      "  machine-id FEDCBA9876543210: 51 names: \"q\" and 50 more\n"),
            std::string::npos)
      << text;

  // The JSON keeps the full 32-character digests where the text shortened them.
  const std::string json = fleet::SummaryJSON(summary);
  EXPECT_NE(json.find(R"("clone_groups":7,"cloned_identities":6,"shared_identifiers":2,)"),
            std::string::npos);
  EXPECT_NE(json.find(R"("largest_shared_identifiers":[{"signal":"product-serial",)"
                      R"("digest":"0123456789ABCDEF0123456789ABCDEF","names":1234,)"
                      R"("first_names":["x","y","z"]},{"signal":"machine-id",)"
                      R"("digest":"FEDCBA9876543210FEDCBA9876543210","names":51,)"
                      R"("first_names":["\"q\""]}]})"),
            std::string::npos)
      << json;
}

TEST_F(SummaryCommandTest, CountsHaveThousandsSeparators) {
  // The last case is the largest 64-bit value, whose eight commas test grouping at full width.
  const struct {
    std::size_t n;
    std::string_view want;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {12345, "12,345"},
               {1000000, "1,000,000"},
               {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) EXPECT_EQ(ThousandsSeparated(c.n), c.want) << c.n;
}

TEST_F(SummaryCommandTest, BadInventoriesAsForMatch) {
  const std::string bad =
      File("bad.txt", CompactLine("a", Machine(1)) + "b\n" + CompactLine("a", Machine(3)));
  // The same bad input is tried for the text, JSON and HTML forms, which must report it alike.
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{}, {"--json"}, {"--html", dir_ + "/page.html"}}) {
    std::vector<std::string> args = {"summary"};
    args.insert(args.end(), form.begin(), form.end());
    args.push_back(bad);
    const Outcome strict = Inspect(args);
    // A strict run stops with status 2, prints nothing on standard output and names the file and
    // line of the fault.
    EXPECT_EQ(strict.status, 2) << form.size();
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err, "nodestamp-inspect: " + bad + ":2: no fingerprint after the name\n");

    // Inserting after "summary" keeps the subcommand first; the lenient run repeats the line's
    // error and then counts what it skipped.
    args.insert(args.begin() + 1, "--skip-invalid");
    const Outcome lenient = Inspect(args);
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_EQ(lenient.err, "nodestamp-inspect: " + bad +
                               ":2: no fingerprint after the name\n"
                               "nodestamp-inspect: skipped 1 invalid line\n");
  }
  const Outcome lenient = Inspect({"summary", "--skip-invalid", bad});
  EXPECT_EQ(lenient.out.substr(0, lenient.out.find('\n')), "2 lines, 1 name");
  EXPECT_NE(lenient.out.find("1 name seen more than once"), std::string::npos) << lenient.out;

  // A missing inventory is an error with status 2 and the system's reason.
  const Outcome missing = Inspect({"summary", dir_ + "/none.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "nodestamp-inspect: cannot open " + dir_ + "/none.txt: No such file or directory\n");

  // A file of only a comment counts no lines and no names, yet succeeds with status 0 and the
  // empty sections.
  const Outcome empty = Inspect({"summary", File("empty.txt", "# nobody yet\n")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out.substr(0, empty.out.find('\n')), "0 lines, 0 names");
  EXPECT_NE(empty.out.find("\nno name seen more than once\n\nno clone group\n"), std::string::npos)
      << empty.out;
}

// Every case is a usage error with status 2, followed by the hint to run --help.
TEST_F(SummaryCommandTest, UsageErrors) {
  const std::string page = dir_ + "/page.html";
  const struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"summary"}, "summary takes one inventory"},
      {{"summary", inventory_, inventory_}, "summary takes one inventory"},
      {{"summary", "--json", "--html", page, inventory_}, "--json and --html exclude each other"},
      {{"summary", "--title=x", inventory_}, "--title goes with --html"},
      {{"summary", "--html"}, "option --html needs a value"},
      {{"summary", "--html", inventory_, inventory_}, "--html names the inventory itself"},
      {{"clones", "--html", page, inventory_}, "unknown option \"--html\""},
  };
  for (const auto& c : cases) {
    const Outcome got = Inspect(c.args);
    EXPECT_EQ(got.status, 2) << c.want;
    EXPECT_EQ(got.err, "nodestamp-inspect: " + c.want + "\nTry 'nodestamp-inspect --help'.\n");
  }
  // No case wrote anything over the inventory, not even the one that names it as the --html
  // output.
  EXPECT_EQ(ReadFile(inventory_), fleet::testing::SummaryInventory());

  // A page in a directory that does not exist cannot be created, which is reported with status 2.
  const Outcome nowhere = Inspect({"summary", "--html", dir_ + "/no/page.html", inventory_});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.err, "nodestamp-inspect: cannot create " + dir_ +
                             "/no/page.html: No such file or directory\n");
}

// Running twice with the same arguments must give the same bytes, so the page may hold no clock
// time or varying order.
TEST_F(SummaryCommandTest, PageIsTheSameForTheSameInputAndSelfContained) {
  const std::string page = dir_ + "/page.html";
  const std::vector<std::string> args = {
      "summary", "--html", page, "--title", "Fleet <A&B>, 2026-12-17", inventory_};
  ASSERT_EQ(Inspect(args).status, 0);
  const std::string first = ReadFile(page);
  // With the page written to a file, nothing goes to standard output.
  const Outcome again = Inspect(args);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(ReadFile(page), first);
  EXPECT_NE(first.find("<title>Fleet &lt;A&amp;B&gt;, 2026-12-17</title>"), std::string::npos);
  // Each of these strings would let a browser run script or load something from outside the page,
  // so none may appear.
  for (const std::string_view outside :
       {"<script", "http:", "https:", "url(", "@import", "src=", "href=", "srcset", "<link", "<img",
        "<iframe", "<object", "<embed", "@font-face", "image-set", "refresh", "://"}) {
    EXPECT_EQ(first.find(outside), std::string::npos) << outside;
  }
  // "-" writes the page on standard output.
  EXPECT_EQ(
      Inspect({"summary", "--html", "-", "--title", "Fleet <A&B>, 2026-12-17", inventory_}).out,
      first);
}

// The page of the fixture opened by a real browser whose network is shut (every host name
// unresolvable, every request sent to a proxy on a dead port): every count of the JSON form reads
// in the page's text, labelled as the page labels it. The page refers to nothing outside itself
// (checked above), so nothing could be fetched. A screenshot is left in the build folder for a
// person to look at.
TEST_F(SummaryCommandTest, PageInHeadlessChromium) {
  // timeout bounds a browser that hangs, and the profile directory lies inside the test's own
  // directory.
  const std::string browser =
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--proxy-server=http://127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND' "
      "--user-data-dir=" +
      dir_ + "/profile ";
  // A trial on about:blank tells a browser that cannot run here apart from a page that breaks it;
  // only the first leads to a skip.
  const auto blank = Output(browser + "--dump-dom about:blank 2>/dev/null");
  if (!blank || blank->find("<html") == std::string::npos) {
    GTEST_SKIP() << "chromium cannot start here (not installed, or no headless display)";
  }
  const std::string page = dir_ + "/page.html";
  ASSERT_EQ(Inspect({"summary", "--html", page, "--title", "Fixture fleet", inventory_}).status, 0);
  const std::string json = Inspect({"summary", "--json", inventory_}).out;
  // Output returns no value when the command fails, which here fails the test.
  const auto dom = Output(browser + "--dump-dom file://" + page + " 2>/dev/null");
  ASSERT_TRUE(dom.has_value()) << "chromium failed on the page";
  // NODESTAMP_SUMMARY_SCREENSHOT must be a string literal, since it joins the literals beside it
  // at compile time.
  EXPECT_NE(Output(browser +
                   "--window-size=1000,2400 --screenshot=" NODESTAMP_SUMMARY_SCREENSHOT " file://" +
                   page + " >/dev/null 2>&1"),
            std::nullopt);

  std::string text = std::regex_replace(*dom, std::regex("<[^>]*>"), " ");
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  EXPECT_NE(text.find("Fixture fleet"), std::string::npos);

  // Every count of the JSON form, labelled as the page labels it.
  std::vector<std::string> want;
  // Each regex takes the first match in the JSON, and the top-level "names" comes before the one
  // inside "resighted", giving "Names 8" rather than 4.
  for (const auto& [json_key, label] : std::vector<std::pair<std::string, std::string>>{
           {"lines", "Lines"},
           {"names", "Names"},
           {"clone_groups", "Clone groups"},
           {"shared_identifiers", "Shared identifiers"}}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(json, m, std::regex("\"" + json_key + "\":(\\d+)")));
    want.push_back(label + " " + m[1].str());
  }
  std::smatch m;
  // The resighted name count, 4 in the fixture, must read as "Seen more than once 4".
  ASSERT_TRUE(std::regex_search(json, m, std::regex(R"re("resighted":\{"names":(\d+))re")));
  want.push_back("Seen more than once " + m[1].str());
  // Each match gives a signal and its four counts, such as "product-uuid 5 1 1 1"; the verdict
  // rows add a fifth count.
  const std::regex states(
      R"re("([a-z-]+)":\{"available":(\d+),"unavailable":(\d+),"failed":(\d+),"not collected":(\d+)\})re");
  const std::regex verdicts(
      R"re("([a-z-]+)":\{"same":(\d+),"changed":(\d+),"appeared":(\d+),"vanished":(\d+),"absent":(\d+)\})re");
  for (const std::regex& row : {states, verdicts}) {
    std::size_t rows = 0;
    for (std::sregex_iterator it(json.begin(), json.end(), row), end; it != end; ++it, ++rows) {
      std::string line = (*it)[1].str();
      for (std::size_t i = 2; i < it->size(); ++i) line += " " + (*it)[i].str();
      want.push_back(line);
    }
    // One row per signal, eight in each table; a missing or misnamed key lowers the count.
    EXPECT_EQ(rows, 8u);
  }
  // The bracket capture stops at the first closing brace, which works because these objects hold
  // only flat code-to-count members.
  for (const auto& [what, pattern] : std::vector<std::pair<std::string, std::string>>{
           {"architectures", "\"architectures\":\\{([^}]*)\\}"},
           {"platforms", "\"platforms\":\\{([^}]*)\\}"}}) {
    ASSERT_TRUE(std::regex_search(json, m, std::regex(pattern))) << what;
    const std::string members = m[1].str();
    const std::regex member(R"re("(\d+)":(\d+))re");
    for (std::sregex_iterator it(members.begin(), members.end(), member), end; it != end; ++it) {
      const std::string code = (*it)[1].str();
      // The numeric code is turned into the name the page shows, so code 1 with count 7 in
      // architectures becomes "x86-64 7".
      const std::string name = what == "platforms"
                                   ? PlatformText(static_cast<Platform>(std::stoi(code)))
                                   : ArchitectureText(static_cast<Architecture>(std::stoi(code)));
      want.push_back(name + " " + (*it)[2].str());
    }
  }
  // The spaces on both sides stop a match inside a longer number or label, such as "Names 8"
  // inside "Names 80".
  for (const std::string& w : want) EXPECT_NE(text.find(" " + w + " "), std::string::npos) << w;
}

}  // namespace
}  // namespace nodestamp::inspectcmd
