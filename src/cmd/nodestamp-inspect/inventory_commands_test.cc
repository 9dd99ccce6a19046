/*
 * Runs nodestamp-inspect's match and clones commands against small inventories built with the
 * fleet test helpers, checking exact text, JSON and exit statuses. Each test uses the fixture's
 * inventory or writes its own with File. Inspect runs one command in process, with optional
 * standard input. Output and a forked child run the built program itself, through the emulator
 * when one is set. The cases cover per-query answers, standard input, invalid lines, usage errors,
 * clone groups, shared identifiers, escaped names and a query stream answered line by line.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/nodestamp-inspect/clones.h"
#include "cmd/nodestamp-inspect/command_testing.h"
#include "cmd/nodestamp-inspect/match.h"
#include "fleet/inventory_testing.h"

namespace nodestamp::inspectcmd {
namespace {

using fleet::testing::AnsibleLine;
using fleet::testing::CompactLine;
using fleet::testing::Id;
using fleet::testing::JsonLine;
using fleet::testing::Machine;
using fleet::testing::Report;
using fleet::testing::With;
using inspect::testing::Compact;

// The verdicts printed when all eight signals agree, in the order match prints them.
constexpr const char* kAllSame =
    "product-uuid=same machine-id=same system-disk=same mac-addresses=same board-serial=same "
    "chassis-serial=same product-serial=same tpm-endorsement-key=same";

class InventoryCommandTest : public InspectCommandTest {
 protected:
  void SetUp() override {
    InspectCommandTest::SetUp();
    inventory_ =
        File("fleet.txt", "# enrolled\n" + CompactLine("web-01", Machine(1)) +
                              JsonLine("web-02", Machine(2)) + AnsibleLine("old-name", Machine(4)) +
                              CompactLine("new-name", Machine(4)));
  }
  std::string inventory_;
};

// The shipped program confines itself before it reads; match and clones, which answer in parallel
// threads, must give it the answers they give in process.
TEST_F(InventoryCommandTest, ConfinedProgramGivesTheSameAnswers) {
  const std::vector<std::vector<std::string>> commands = {
      {"clones", inventory_},
      {"match", inventory_, Compact(Machine(1)), Compact(Machine(2)), Compact(Machine(4))},
  };
  for (const auto& args : commands) {
    const Outcome want = Inspect(args);
    // NODESTAMP_EMULATOR may be empty, leaving only a leading space. The echo after the merged
    // output puts the exit status into the compared text.
    std::string command = NODESTAMP_EMULATOR " " NODESTAMP_INSPECT_BINARY;
    for (const std::string& arg : args) command += " '" + arg + "'";
    const auto got = Output(command + " 2>&1; echo status=$?");
    ASSERT_TRUE(got.has_value()) << args[0];
    // The in-process outcome is joined as standard output, then standard error, then the status
    // line.
    EXPECT_EQ(*got, want.out + want.err + "status=" + std::to_string(want.status) + "\n")
        << args[0];
  }
}

TEST_F(InventoryCommandTest, MatchAnswersEachQueryOnOneLine) {
  // Machine 1 with its system disk replaced, so seven of eight signals stay the same.
  const Fingerprint disk = With(Machine(1), SignalSystemDisk, {Id(SignalSystemDisk, 9)});
  // The second query carries a name, which labels its answer in place of its position. The fourth
  // changes machine 1's product-uuid, and the fifth is a machine not enrolled.
  const Outcome got = Inspect(
      {"match", inventory_, Compact(disk), "laptop " + Compact(Machine(2)), Compact(Machine(4)),
       Compact(With(Machine(1), SignalProductUUID, {Id(1, 9)})), Compact(Machine(8))});
  // Status 1 because query 3 is ambiguous and queries 4 and 5 match nothing.
  EXPECT_EQ(got.status, 1) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out,
            "query 1: match web-01 (line 2, 7 signals the same): product-uuid=same "
            "machine-id=same system-disk=changed mac-addresses=same board-serial=same "
            "chassis-serial=same product-serial=same tpm-endorsement-key=same\n"
            "laptop: match web-02 (line 3, 8 signals the same): " +
                std::string(kAllSame) +
                "\n"
                "query 3: ambiguous: old-name (line 4), new-name (line 5), each 8 signals the "
                "same\n"
                "query 4: no match (closest: web-01 (line 2), signal 1 changed)\n"
                "query 5: no match\n");

  // A single exact match gives status 0.
  const Outcome one = Inspect({"match", inventory_, Compact(disk)});
  EXPECT_EQ(one.status, 0) << one.err;
  // Under the default policy a changed product-uuid rules out web-01, as query 4 showed. With
  // --never-change=none the same fingerprint matches, and the status is 0.
  const Outcome loose = Inspect({"match", "--never-change=none", inventory_,
                                 Compact(With(Machine(1), SignalProductUUID, {Id(1, 9)}))});
  EXPECT_EQ(loose.status, 0) << loose.out;
}

TEST_F(InventoryCommandTest, MatchReadsQueriesFromStandardInputAndPrintsJson) {
  const std::string input = "# today\n" + Compact(Machine(2)) + "\n\n" + Report(Machine(8)) + "\n" +
                            AnsibleLine("w1", Machine(1));
  const Outcome text = Inspect({"match", inventory_}, input);
  // Status 1 because machine 8's report matches nothing.
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(text.out, "line 2: match web-02 (line 3, 8 signals the same): " +
                          std::string(kAllSame) + "\nline 4: no match\nw1: match web-01 (line 2, " +
                          "8 signals the same): " + kAllSame + "\n");

  const Outcome json = Inspect({"match", "--json", inventory_}, input);
  EXPECT_EQ(json.status, 1) << json.err;
  // Only the first object is checked, by its start and its end, so the signal objects between need
  // not be spelled out.
  const std::string first = json.out.substr(0, json.out.find('\n') + 1);
  EXPECT_TRUE(first.starts_with(
      "{\"query\":2,\"name\":null,\"result\":\"match\",\"tied\":1,\"matches\":[{\"name\":\"web-"
      "02\","
      "\"line\":3,\"same_machine\":true,\"reason\":\"8 signals the same\",\"signals\":[{"
      "\"type\":1,\"name\":\"product-uuid\",\"old_state\":1,\"new_state\":1,\"old_values\":1,"
      "\"new_values\":1,\"shared\":1,\"verdict\":\"same\"},"))
      << first;
  EXPECT_TRUE(
      first.ends_with("\"summary\":{\"same\":8,\"changed\":0,\"appeared\":0,"
                      "\"vanished\":0,\"absent\":0}}]}\n"))
      << first;
  // An unnamed query prints "name":null. A query without a match has an empty matches array and no
  // closest member.
  EXPECT_NE(json.out.find(
                "\n{\"query\":4,\"name\":null,\"result\":\"no match\",\"tied\":0,\"matches\":[]}\n"
                "{\"query\":5,\"name\":\"w1\",\"result\":\"match\",\"tied\":1"),
            std::string::npos)
      << json.out;
}

TEST_F(InventoryCommandTest, BadLinesAreTroubleUnlessSkipped) {
  const std::string bad = File(
      "bad.txt", CompactLine("a", Machine(1)) + "b\n" + CompactLine("a", Machine(3)) + "c QX1-0\n");
  // Without --skip-invalid the first bad line stops the command before any answer, with status 2
  // and nothing on standard output.
  const Outcome strict = Inspect({"match", bad, Compact(Machine(1))});
  EXPECT_EQ(strict.status, 2);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err, "nodestamp-inspect: " + bad + ":2: no fingerprint after the name\n");

  // --skip-invalid covers the queries too: the query x is reported and skipped. The final count of
  // 3 is two inventory lines plus one query line.
  const Outcome lenient = Inspect({"match", "--skip-invalid", bad}, Compact(Machine(3)) + "\nx\n");
  EXPECT_EQ(lenient.status, 0) << lenient.err;
  EXPECT_EQ(lenient.out.substr(0, 30), "line 1: match a (line 3, 8 sig");
  EXPECT_EQ(lenient.err,
            "nodestamp-inspect: " + bad + ":2: no fingerprint after the name\n" +
                "nodestamp-inspect: " + bad + ":4: " + Decode("QX1-0").error().message() + "\n" +
                "nodestamp-inspect: standard input:2: no fingerprint after the name\n" +
                "nodestamp-inspect: skipped 3 invalid lines\n");

  // Without the option, a bad query ends with status 2, after the answer for the earlier line has
  // been printed.
  const Outcome query = Inspect({"match", inventory_}, Compact(Machine(1)) + "\nx\n");
  EXPECT_EQ(query.status, 2);
  EXPECT_EQ(query.out.substr(0, 17), "line 1: match web");
  EXPECT_EQ(query.err, "nodestamp-inspect: standard input:2: no fingerprint after the name\n");

  // clones reads the inventory the same way and stops at the same first bad line.
  const Outcome clones = Inspect({"clones", bad});
  EXPECT_EQ(clones.status, 2);
  EXPECT_EQ(clones.err, strict.err);
}

TEST_F(InventoryCommandTest, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"match"}, "match needs an inventory"},
      {{"match", "fleet", "-"},
       "match reads standard input when no fingerprint follows the "
       "inventory"},
      {{"clones"}, "clones takes one inventory"},
      {{"match", "-"}, "match reads the inventory or the queries from standard input, not both"},
      {{"compare", "--skip-invalid", "a", "b"}, "unknown option \"--skip-invalid\""},
      {{"match", "--min-same=9", "fleet"}, "--min-same wants a number from 0 to 8, not \"9\""},
  };
  for (const auto& c : cases) {
    const Outcome got = Inspect(c.args);
    EXPECT_EQ(got.status, 2);
    // Each usage error ends with the --help hint; the missing file below is an error without that
    // hint.
    EXPECT_EQ(got.err, "nodestamp-inspect: " + c.want + "\nTry 'nodestamp-inspect --help'.\n");
  }
  const Outcome missing = Inspect({"clones", dir_ + "/none.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "nodestamp-inspect: cannot open " + dir_ + "/none.txt: No such file or directory\n");
}

TEST_F(InventoryCommandTest, ClonesSaysWhatIsSharedAndWhetherItIsOneMachine) {
  // vm-b is machine 2 carrying the machine-id the output shows it shares with vm-a.
  // db1.example.com is machine 3 with another system disk. lb appears in no group.
  const std::string path = File(
      "clones.txt",
      CompactLine("vm-a", Machine(1)) +
          CompactLine("vm-b", With(Machine(2), SignalMachineID, {Id(SignalMachineID, 1)})) +
          CompactLine("db1", Machine(3)) +
          CompactLine("db1.example.com", With(Machine(3), SignalSystemDisk, {Id(3, 33)})) +
          CompactLine("lb", With(Machine(5), SignalMACAddresses, {Id(SignalMACAddresses, 1)})));
  const Outcome text = Inspect({"clones", path});
  EXPECT_EQ(text.status, 1) << text.err;
  // vm-a and vm-b share an identifier but differ on signal 1, so their group is a cloned identity.
  // db1 and its longer name keep seven signals the same, so they are one machine.
  EXPECT_EQ(text.out,
            "group 1: cloned identity; shared: machine-id\n"
            "  vm-a (line 1)\n"
            "  vm-b (line 2): different machine: signal 1 changed\n"
            "group 2: one machine under several names; shared: product-uuid, machine-id, "
            "mac-addresses, board-serial, chassis-serial, product-serial, tpm-endorsement-key\n"
            "  db1 (line 3)\n"
            "  db1.example.com (line 4): same machine: 7 signals the same\n"
            "2 groups: 1 cloned identity, 1 machine under several names\n");
  const Outcome json = Inspect({"clones", "--json", path});
  EXPECT_EQ(json.status, 1);
  // Only members after the first carry a same_machine verdict and a reason.
  EXPECT_EQ(json.out.substr(0, json.out.find('\n') + 1),
            "{\"group\":1,\"same_machine\":false,\"summarized\":false,\"member_count\":2,"
            "\"shared\":[{\"type\":2,\"name\":\"machine-id\"}],"
            "\"members\":[{\"name\":\"vm-a\",\"line\":1},{\"name\":\"vm-b\",\"line\":2,"
            "\"same_machine\":false,\"reason\":\"signal 1 changed\"}]}\n");

  // The same inventory from standard input, and one of the README's recipes piped straight in.
  std::string piped_text;
  {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    piped_text = Contents(file);
    std::fclose(file);
  }
  // The same bytes read through "-" give identical output.
  const Outcome piped = Inspect({"clones", "-"}, piped_text);
  EXPECT_EQ(piped.status, 1) << piped.err;
  EXPECT_EQ(piped.out, text.out);

  const std::string apart =
      File("apart.txt", CompactLine("a", Machine(1)) + CompactLine("b", Machine(2)));
  const Outcome none = Inspect({"clones", apart});
  EXPECT_EQ(none.status, 0);
  // With no group the text says so, while --json prints nothing at all.
  EXPECT_EQ(none.out, "no group\n");
  EXPECT_EQ(Inspect({"clones", "--json", apart}).out, "");
}

// Twelve names of one machine: ten are listed, the rest counted; JSON counts them all too.
TEST_F(InventoryCommandTest, AmbiguousAnswersListTenNames) {
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += CompactLine(std::string("n").append(std::to_string(i)), Machine(70));
  const std::string path = File("twins.txt", text);
  const Outcome got = Inspect({"match", path, Compact(Machine(70))});
  EXPECT_EQ(got.status, 1) << got.err;
  // kMatchListed caps the listing at ten names; the other two are counted as "and 2 more".
  EXPECT_EQ(got.out,
            "query 1: ambiguous: n0 (line 1), n1 (line 2), n2 (line 3), n3 (line 4), n4 (line 5), "
            "n5 (line 6), n6 (line 7), n7 (line 8), n8 (line 9), n9 (line 10) and 2 more, each 8 "
            "signals the same\n");
  const Outcome json = Inspect({"match", "--json", path, Compact(Machine(70))});
  EXPECT_NE(json.out.find("\"result\":\"ambiguous\",\"tied\":12,"), std::string::npos);
  std::size_t listed = 0;
  // Each listed candidate holds one same_machine member, and this result has no closest member, so
  // the count of occurrences is the number listed. ++at steps past each hit.
  for (std::size_t at = 0; (at = json.out.find("\"same_machine\"", at)) != std::string::npos;
       ++at) {
    ++listed;
  }
  EXPECT_EQ(listed, 10u);
}

// Control bytes in a name (DEL too) reach a terminal escaped, other bytes (UTF-8) as they are;
// JSON keeps the name exact.
TEST_F(InventoryCommandTest, ControlBytesInNamesAreEscapedInText) {
  // The name holds an escape sequence, DEL, the control byte 0x1f, a two-byte UTF-8 letter, a
  // tilde and a backslash.
  const std::string path =
      File("evil.txt", CompactLine("evil\x1b[2J\x7f\x1f\xc3\xa9~\\x", Machine(80)));
  const Outcome text = Inspect({"match", path, Compact(Machine(80))});
  EXPECT_TRUE(text.out.starts_with("query 1: match evil\\033[2J\\177\\037\xc3\xa9~\\\\x (line 1,"))
      << text.out;
  const Outcome json = Inspect({"match", "--json", path, Compact(Machine(80))});
  EXPECT_NE(json.out.find("\"name\":\"evil\\u001b[2J\\u007f\\u001f\xc3\xa9~\\\\x\""),
            std::string::npos)
      << json.out;
}

// One firmware UUID on many boards is one line, in text and JSON, and a finding on its own.
TEST_F(InventoryCommandTest, ClonesReportsSharedIdentifiersApart) {
  std::string text;
  for (std::uint32_t i = 0; i < 4; ++i) {
    // Four different machines all given the same product-uuid value.
    text += CompactLine("board-" + std::to_string(i),
                        With(Machine(90 + i), SignalProductUUID, {Id(SignalProductUUID, 999)}));
  }
  const std::string path = File("boards.txt", text);
  // With --shared-limit=2, an identifier held by four names is reported on its own line instead of
  // forming a group. That finding alone still gives status 1.
  const Outcome got = Inspect({"clones", "--shared-limit=2", path});
  EXPECT_EQ(got.status, 1) << got.err;
  EXPECT_EQ(got.out,
            "shared identifier: one product-uuid held by 4 names: board-0 (line 1), board-1 (line "
            "2), board-2 (line 3), board-3 (line 4)\nno group; 1 shared identifier\n");
  const Outcome json = Inspect({"clones", "--json", "--shared-limit", "3", path});
  EXPECT_EQ(json.out.substr(0, 82),
            "{\"shared_identifier\":{\"type\":1,\"signal\":\"product-uuid\",\"names\":4,\"first\":["
            "{\"name\":");
  // Without the option the same four boards form one cloned-identity group, so the default limit
  // is not below four.
  const Outcome linked = Inspect({"clones", path});
  EXPECT_TRUE(linked.out.starts_with("group 1: cloned identity; shared: product-uuid\n"))
      << linked.out;
  // A limit of 0 is refused with status 2.
  EXPECT_EQ(Inspect({"clones", "--shared-limit=0", path}).status, 2);
}

// A coprocess: the program reads queries from a pipe that stays open, and each answer comes
// back before the next query is written.
TEST_F(InventoryCommandTest, QueriesFromAPipeAreAnsweredOneByOne) {
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child's standard input and output become the pipe ends. All four original descriptors
    // are then closed, so the child sees end of file once the parent closes its write end.
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
    // A cross build's program runs through its emulator, named by an absolute path.
    const char* emulator = NODESTAMP_EMULATOR;
    if (emulator[0] == '\0') {
      execl(NODESTAMP_INSPECT_BINARY, NODESTAMP_INSPECT_BINARY, "match", inventory_.c_str(),
            static_cast<char*>(nullptr));
    } else {
      execl(emulator, emulator, NODESTAMP_INSPECT_BINARY, "match", inventory_.c_str(),
            static_cast<char*>(nullptr));
    }
    // Reached only when execl fails.
    _exit(127);
  }
  // The parent closes the ends it does not use, so each side sees end of file when the other
  // closes.
  close(to_child[0]);
  close(from_child[1]);
  // One line of answer, or what came before the pipe closed or a minute passed.
  const auto answer = [&] {
    std::string got;
    char c = 0;
    // Reads one byte at a time so nothing past the first line feed is consumed. A timeout, end of
    // file or read error returns what was read so far.
    while (got.empty() || got.back() != '\n') {
      pollfd ready{from_child[0], POLLIN, 0};
      if (poll(&ready, 1, 60000) != 1 || read(from_child[0], &c, 1) != 1) break;
      got += c;
    }
    return got;
  };
  // Each answer is awaited before the next query is written, so the program must answer before its
  // input ends. Machine n is web-0n, on line n+1.
  for (const std::uint32_t machine : {2u, 1u}) {
    const std::string query =
        "q" + std::to_string(machine) + " " + Compact(Machine(machine)) + "\n";
    ASSERT_EQ(write(to_child[1], query.data(), query.size()), static_cast<ssize_t>(query.size()));
    const std::string want = "q" + std::to_string(machine) + ": match web-0" +
                             std::to_string(machine) + " (line " + std::to_string(machine + 1) +
                             ", 8 signals the same): " + kAllSame + "\n";
    EXPECT_EQ(answer(), want);
  }
  close(to_child[1]);
  // Once the write end is closed there is nothing more to read, and the child exits with status 0
  // because both queries matched.
  EXPECT_EQ(answer(), "");
  close(from_child[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The fleet recipes of the README: the ssh loop writes "host {report}", Ansible's one-line
// output "host | CHANGED | rc=0 | (stdout) QX1-...". Both read as an inventory as they stand.
TEST_F(InventoryCommandTest, ReadsTheReadmeRecipesOutput) {
  const auto report =
      Output(NODESTAMP_EMULATOR " " NODESTAMP_BINARY " --full-json-output 2>/dev/null");
  const auto compact = Output(NODESTAMP_EMULATOR " " NODESTAMP_BINARY " 2>/dev/null");
  if (!report || !compact) GTEST_SKIP() << "nodestamp cannot fingerprint this machine";
  // Each program output ends with a line feed, which substr drops before the text goes into an
  // inventory line.
  const auto ssh = Output("printf '%s %s\\n' here '" + report->substr(0, report->size() - 1) + "'");
  ASSERT_TRUE(ssh.has_value());
  const std::string path = File("fleet.txt", *ssh + "there | CHANGED | rc=0 | (stdout) " +
                                                 compact->substr(0, compact->size() - 1) + "\n");
  // How many signals this machine gives is up to the machine (a container may give only its
  // network addresses), so the policy asks for none: a machine is then always itself.
  const Outcome match = Inspect({"match", "--min-same=0", path}, *compact);
  // Both names are this machine, so the one query is ambiguous and the status is 1.
  EXPECT_EQ(match.status, 1) << match.err;
  EXPECT_TRUE(match.out.starts_with("line 1: ambiguous: here (line 1), there (line 2)"))
      << match.out;
  // A group needs a shared signal that identifies one machine: any available one but the
  // network addresses.
  bool identifying = false;
  for (const char* type : {"1", "2", "3", "5", "6", "7", "8"}) {
    // Every type from 1 to 8 except 4 is checked; a hit means the full report lists that type with
    // "c":1.
    identifying |= report->find("{\"t\":" + std::string(type) + ",\"c\":1,") != std::string::npos;
  }
  const Outcome clones = Inspect({"clones", "--min-same=0", path});
  if (identifying) {
    EXPECT_EQ(clones.status, 1) << clones.err;
    EXPECT_NE(clones.out.find("group 1: one machine under several names"), std::string::npos)
        << clones.out;
  } else {
    EXPECT_EQ(clones.status, 0) << clones.err;
    EXPECT_EQ(clones.out, "no group\n");
  }
}

}  // namespace
}  // namespace nodestamp::inspectcmd
