/*
 * Tests nodestamp-inspect by running Main in process through Inspect, which supplies the arguments
 * and standard input and captures the exit status and both output streams. Fingerprints come from
 * the decode testing helpers or from the hand-built Old and New. Compact turns them into text,
 * which is passed as a literal operand, as a file in the fixture's temporary directory, or on
 * standard input. Expected reports are built with the same encoder and marshaller the program
 * uses. The last-but-one test runs the real nodestamp binary and skips itself when that binary
 * cannot fingerprint the machine.
 */
#include "cmd/nodestamp-inspect/command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application/service/report.h"
#include "cmd/nodestamp-inspect/command_testing.h"
#include "inspect/decode_testing.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {
namespace {

using namespace nodestamp::inspect::testing;

// The full report nodestamp --full-json-output prints for a fingerprint, with its line feed.
std::string Report(const Fingerprint& fp) {
  // The encoded result and the marshalled report are dereferenced without a check, so this helper
  // suits only fingerprints that encode. The added line feed matches the one RunDecode appends
  // after the report.
  const auto encoded = codec::NewCodec().Encode(fp);
  return *MarshalReport(toJSON(fp, *encoded)) + "\n";
}

// Six ways of giving one fingerprint must all print the identical report: literal text, a file
// with or without a final line feed, "-", no operand at all, and an operand after "--".
TEST_F(InspectCommandTest, DecodePrintsTheFullReportFromEveryKindOfOperand) {
  const Fingerprint fp = WorkedExample();
  const std::string text = Compact(fp);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
  };
  // The standard-input cases send a line feed after the text, while the two file cases check that
  // the final line feed is optional. "--" makes the text after it an operand even if it looked
  // like an option.
  const std::vector<Case> cases = {
      {"text", {"decode", text}, ""},
      {"file with a line feed", {"decode", File("a", text + "\n")}, ""},
      {"file without one", {"decode", File("b", text)}, ""},
      {"standard input", {"decode", "-"}, text + "\n"},
      {"no operand", {"decode"}, text + "\n"},
      {"operand after --", {"decode", "--", text}, ""},
  };
  // Every case must exit 0 with nothing on standard error; streaming the case name tags any
  // failure with the form that broke.
  for (const Case& c : cases) {
    const Outcome got = Inspect(c.args, c.input);
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.out, Report(fp)) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
  }
  // The same round trip for the other extreme fingerprint the decode helpers provide, through a
  // literal operand only.
  EXPECT_EQ(Inspect({"decode", Compact(LargestCompressible())}).out, Report(LargestCompressible()));
}

// Every trouble case exits 2 and prints nothing on standard output. Only usage errors (command,
// option, operand count, option value) add the "Try ... --help" line; bad input such as a wrong
// prefix or a missing file does not.
TEST_F(InspectCommandTest, TroubleGoesToStandardErrorWithStatusTwo) {
  const std::string text = Compact(WorkedExample());
  std::string flipped = text;
  // Toggles character 20 between '0' and '1' (any other character becomes '0'), so the text keeps
  // its prefix and length but fails the CRC-32C check tested after the loop.
  flipped[20] = flipped[20] == '0' ? '1' : '0';
  // Appended to the expected message only for usage errors.
  const std::string try_help = "Try 'nodestamp-inspect --help'.\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string want_err;
  };
  // An empty want_err means the message has a variable tail and is checked by prefix after the
  // loop: the flipped character and the carriage return. With "\r\n", only the line feed is
  // dropped, so the length field check fails. Empty input reports the same missing prefix as a
  // wrong prefix. Six thousand characters on standard input exceed what a compact text may hold.
  const std::vector<Case> cases = {
      {"no command",
       {},
       "",
       "nodestamp-inspect: missing command: decode, compare, match, clones, summary or export\n" +
           try_help},
      {"unknown command",
       {"check"},
       "",
       "nodestamp-inspect: unknown command \"check\"\n" + try_help},
      {"unknown option",
       {"decode", "--json"},
       "",
       "nodestamp-inspect: unknown option \"--json\"\n" + try_help},
      {"two operands for decode",
       {"decode", text, text},
       "",
       "nodestamp-inspect: decode takes one fingerprint\n" + try_help},
      {"other prefix",
       {"decode", "QX2-" + text.substr(4)},
       "",
       "nodestamp-inspect: missing prefix \"QX1-\"\n"},
      {"flipped character", {"decode", flipped}, "", ""},  // message checked below
      {"missing file",
       {"decode", dir_ + "/none"},
       "",
       "nodestamp-inspect: cannot open " + dir_ + "/none: No such file or directory\n"},
      {"carriage return", {"decode", "-"}, text + "\r\n", ""},
      {"endless input",
       {"decode", "-"},
       std::string(6000, 'Q'),
       "nodestamp-inspect: standard input: too long for a compact fingerprint text\n"},
      {"empty input", {"decode"}, "", "nodestamp-inspect: missing prefix \"QX1-\"\n"},
      {"one operand for compare",
       {"compare", text},
       "",
       "nodestamp-inspect: compare takes two fingerprints, OLD and NEW\n" + try_help},
      {"standard input twice",
       {"compare", "-", "-"},
       text,
       "nodestamp-inspect: only one fingerprint can come from standard input\n" + try_help},
      {"bad new fingerprint",
       {"compare", text, "QX1-"},
       "",
       "nodestamp-inspect: new fingerprint: length field is not four upper-case hexadecimal "
       "digits\n"},
      {"bad old fingerprint",
       {"compare", "QXX", text},
       "",
       "nodestamp-inspect: old fingerprint: missing prefix \"QX1-\"\n"},
      {"min-same too large",
       {"compare", "--min-same=9", text, text},
       "",
       "nodestamp-inspect: --min-same wants a number from 0 to 8, not \"9\"\n" + try_help},
      {"min-same not a number",
       {"compare", "--min-same", "two", text, text},
       "",
       "nodestamp-inspect: --min-same wants a number from 0 to 8, not \"two\"\n" + try_help},
      {"min-same without value",
       {"compare", text, text, "--min-same"},
       "",
       "nodestamp-inspect: option --min-same needs a value\n" + try_help},
      {"unknown signal",
       {"compare", "--never-change=1,uuid", text, text},
       "",
       "nodestamp-inspect: --never-change: unknown signal \"uuid\"\n" + try_help},
      {"value for a flag",
       {"compare", "--json=yes", text, text},
       "",
       "nodestamp-inspect: option --json takes no value\n" + try_help},
  };
  // Status and empty standard output are checked for every case; the exact message only where one
  // is given.
  for (const Case& c : cases) {
    const Outcome got = Inspect(c.args, c.input);
    EXPECT_EQ(got.status, 2) << c.name;
    EXPECT_EQ(got.out, "") << c.name;
    if (!c.want_err.empty()) {
      EXPECT_EQ(got.err, c.want_err) << c.name;
    }
  }
  // The two messages with variable tails, checked by their fixed prefixes.
  EXPECT_TRUE(
      Inspect({"decode", flipped}).err.starts_with("nodestamp-inspect: CRC-32C mismatch: "));
  EXPECT_TRUE(Inspect({"decode", "-"}, text + "\r\n")
                  .err.starts_with("nodestamp-inspect: length field says "));
}

// --help is honoured anywhere on the line, even after a command or an operand, and prints the
// usage to standard output with status 0. The usage starts with the decode line.
TEST_F(InspectCommandTest, HelpAndVersion) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"decode", "--help"}, {"compare", "x", "--help"}}) {
    const Outcome got = Inspect(args);
    EXPECT_EQ(got.status, 0) << args.back();
    EXPECT_TRUE(got.out.starts_with("Usage: nodestamp-inspect decode [TEXT|FILE|-]\n"))
        << args.back();
    EXPECT_EQ(got.err, "");
  }
  // The version string is compared against NODESTAMP_TEST_VERSION, a macro supplied by the build.
  const Outcome version = Inspect({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "nodestamp-inspect " NODESTAMP_TEST_VERSION "\n");
}

// Old: product UUID, machine ID, two disks, TPM key. New: same UUID and one disk, a new machine ID,
// the MAC addresses readable now, the TPM key gone.
Fingerprint Old() {
  // Each signal entry is {type, state, values}, with types 1 to 8 in order. Type 3 has two values,
  // one of them also in New, which makes a same verdict with one shared. Type 8 is available here
  // and failed in New, which is the vanished case.
  return Fingerprint{1,
                     1,
                     1,
                     {{1, StateAvailable, {Filled(1)}},
                      {2, StateAvailable, {Filled(2)}},
                      {3, StateAvailable, {Filled(3), Filled(4)}},
                      {4, StateUnavailable, {}},
                      {5, StateUnavailable, {}},
                      {6, StateUnavailable, {}},
                      {7, StateUnavailable, {}},
                      {8, StateAvailable, {Filled(8)}}}};
}

// Against Old: type 2's value differs, which is changed. Type 4 goes from unavailable to two
// values, which is appeared. Type 6 goes from unavailable to failed, which still counts as absent.
Fingerprint New() {
  return Fingerprint{1,
                     1,
                     1,
                     {{1, StateAvailable, {Filled(1)}},
                      {2, StateAvailable, {Filled(9)}},
                      {3, StateAvailable, {Filled(4)}},
                      {4, StateAvailable, {Filled(5), Filled(6)}},
                      {5, StateUnavailable, {}},
                      {6, StateFailed, {}},
                      {7, StateUnavailable, {}},
                      {8, StateFailed, {}}}};
}

// NEW comes from a file with a final line feed. The default policy is at least 2 same and never
// changed 1 and 8. Signals 1 and 3 are the same, and signal 8 merely vanished, so the status is 0
// even though signal 2 changed.
TEST_F(InspectCommandTest, CompareTable) {
  const Outcome got = Inspect({"compare", Compact(Old()), File("new", Compact(New()) + "\n")});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out,
            "TYPE  SIGNAL               OLD              NEW              VERDICT\n"
            "1     product-uuid         available (1)    available (1)    same\n"
            "2     machine-id           available (1)    available (1)    changed\n"
            "3     system-disk          available (2)    available (1)    same (1 shared)\n"
            "4     mac-addresses        unavailable      available (2)    appeared\n"
            "5     board-serial         unavailable      unavailable      absent\n"
            "6     chassis-serial       unavailable      failed           absent\n"
            "7     product-serial       unavailable      unavailable      absent\n"
            "8     tpm-endorsement-key  available (1)    failed           vanished\n"
            "summary: 2 same, 1 changed, 1 appeared, 1 vanished, 3 absent\n"
            "policy: at least 2 same, never changed: 1 product-uuid, 8 tpm-endorsement-key\n"
            "same machine: 2 signals the same\n");
  EXPECT_EQ(got.err, "");
}

// The same pair decided under different policies. Only the exit status and the last output line
// are checked.
TEST_F(InspectCommandTest, ComparePolicyDecidesTheStatus) {
  const std::string before = Compact(Old());
  const std::string after = Compact(New());
  struct Case {
    std::vector<std::string> options;
    int want_status;
    std::string want_last_line;
  };
  // Both option forms, "=value" and a separate argument, must behave alike. Listing 8 does not
  // fail the pair: signal 8 vanished rather than changed, so the reason names only signal 2.
  // "none" empties the never-changed list.
  const std::vector<Case> cases = {
      {{}, 0, "same machine: 2 signals the same"},
      {{"--min-same=3"}, 1, "different machines: only 2 signals the same, at least 3 needed"},
      {{"--min-same", "3"}, 1, "different machines: only 2 signals the same, at least 3 needed"},
      {{"--never-change=machine-id"}, 1, "different machines: signal 2 changed"},
      {{"--never-change", "8,2"}, 1, "different machines: signal 2 changed"},
      {{"--never-change=none", "--min-same=0"}, 0, "same machine: 2 signals the same"},
  };
  for (const Case& c : cases) {
    // OLD is given as text and NEW as "-", fed through standard input.
    std::vector<std::string> args = {"compare"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(before);
    args.push_back("-");
    const Outcome got = Inspect(args, after);
    EXPECT_EQ(got.status, c.want_status) << c.want_last_line;
    // Searching back from the character before the final line feed finds the line feed that ends
    // the second-to-last line, so the substring is the last line with its line feed.
    const std::size_t last = got.out.rfind('\n', got.out.size() - 2);
    EXPECT_EQ(got.out.substr(last + 1), c.want_last_line + "\n");
  }
  // A machine compared with itself; a different platform is a different machine.
  EXPECT_EQ(Inspect({"compare", before, before}).status, 0);
  // A platform difference alone decides different machines, even with every signal as in OLD. The
  // table gains a "platform codes differ" line before the policy line.
  Fingerprint other = Old();
  other.Platform = 2;
  const Outcome got = Inspect({"compare", before, Compact(other)});
  EXPECT_EQ(got.status, 1);
  EXPECT_TRUE(
      got.out.ends_with("platform codes differ\n"
                        "policy: at least 2 same, never changed: 1 product-uuid, 8 "
                        "tpm-endorsement-key\n"
                        "different machines: platform codes differ\n"))
      << got.out;
  // Architectures are named where the codes differ.
  const struct {
    Architecture code;
    const char* named;
  } architectures[] = {{ArchitectureARM64, "2 (arm64)"}, {3, "3 (unknown)"}};
  // Only the architecture differs from OLD; the message names both codes, OLD's first.
  for (const auto& a : architectures) {
    other = Old();
    other.Architecture = a.code;
    const Outcome differ = Inspect({"compare", before, Compact(other)});
    EXPECT_EQ(differ.status, 1) << a.named;
    EXPECT_NE(differ.out.find("\narchitecture codes differ: 1 (x86-64) and " +
                              std::string(a.named) + "\n"),
              std::string::npos)
        << differ.out;
    EXPECT_TRUE(differ.out.ends_with("different machines: architecture codes differ\n"))
        << differ.out;
  }
}

// --json prints one object with the two hashes as upper-case hexadecimal and states as numbers.
// The never-changed list keeps its given order, [8,2], whether entries were named or numbered.
// Status 1 comes from signal 2 changing.
TEST_F(InspectCommandTest, CompareJson) {
  const auto old_hash = Decode(Compact(Old()))->Hash;
  const auto new_hash = Decode(Compact(New()))->Hash;
  // Each byte becomes two upper-case hexadecimal digits; the three-byte buffer holds them and the
  // terminating null.
  const auto hex = [](const std::array<std::uint8_t, 32>& hash) {
    std::string out;
    char digits[3];
    for (std::uint8_t b : hash) {
      std::snprintf(digits, sizeof digits, "%02X", b);
      out += digits;
    }
    return out;
  };
  // Signal names and numbers may be mixed in --never-change.
  const Outcome got = Inspect({"compare", "--json", "--never-change=tpm-endorsement-key,2",
                               Compact(Old()), Compact(New())});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out,
            "{\"old\":\"" + hex(old_hash) + "\",\"new\":\"" + hex(new_hash) +
                "\",\"signals\":["
                "{\"type\":1,\"name\":\"product-uuid\",\"old_state\":1,\"new_state\":1,"
                "\"old_values\":1,\"new_values\":1,\"shared\":1,\"verdict\":\"same\"},"
                "{\"type\":2,\"name\":\"machine-id\",\"old_state\":1,\"new_state\":1,"
                "\"old_values\":1,\"new_values\":1,\"shared\":0,\"verdict\":\"changed\"},"
                "{\"type\":3,\"name\":\"system-disk\",\"old_state\":1,\"new_state\":1,"
                "\"old_values\":2,\"new_values\":1,\"shared\":1,\"verdict\":\"same\"},"
                "{\"type\":4,\"name\":\"mac-addresses\",\"old_state\":2,\"new_state\":1,"
                "\"old_values\":0,\"new_values\":2,\"shared\":0,\"verdict\":\"appeared\"},"
                "{\"type\":5,\"name\":\"board-serial\",\"old_state\":2,\"new_state\":2,"
                "\"old_values\":0,\"new_values\":0,\"shared\":0,\"verdict\":\"absent\"},"
                "{\"type\":6,\"name\":\"chassis-serial\",\"old_state\":2,\"new_state\":3,"
                "\"old_values\":0,\"new_values\":0,\"shared\":0,\"verdict\":\"absent\"},"
                "{\"type\":7,\"name\":\"product-serial\",\"old_state\":2,\"new_state\":2,"
                "\"old_values\":0,\"new_values\":0,\"shared\":0,\"verdict\":\"absent\"},"
                "{\"type\":8,\"name\":\"tpm-endorsement-key\",\"old_state\":1,\"new_state\":3,"
                "\"old_values\":1,\"new_values\":0,\"shared\":0,\"verdict\":\"vanished\"}],"
                "\"summary\":{\"same\":2,\"changed\":1,\"appeared\":1,\"vanished\":1,\"absent\":3},"
                "\"same_platform\":true,\"same_architecture\":true,"
                "\"policy\":{\"min_same\":2,\"never_changed\":[8,2]},"
                "\"same_machine\":false,\"reason\":\"signal 2 changed\"}\n");
  EXPECT_EQ(got.err, "");
}

// The standard output of a command, or nothing when it fails.
// On a machine where nodestamp runs, decoding its compact text gives back its full report.
TEST_F(InspectCommandTest, DecodeOfNodestampOutputEqualsItsFullReport) {
  // Standard error is discarded. Output returns nothing when the command exits non-zero, which is
  // taken as a machine nodestamp cannot fingerprint.
  const auto report =
      Output(NODESTAMP_EMULATOR " " NODESTAMP_BINARY " --full-json-output 2>/dev/null");
  if (!report) GTEST_SKIP() << "nodestamp cannot fingerprint this machine";
  // The compact text is the string value of the "f" member; 5 is the length of "\"f\":\"". The
  // search for the closing quote assumes the text holds no quote or escape.
  const std::size_t start = report->find("\"f\":\"");
  ASSERT_NE(start, std::string::npos) << *report;
  const std::size_t end = report->find('"', start + 5);
  const std::string compact = report->substr(start + 5, end - start - 5);
  const Outcome got = Inspect({"decode", compact});
  EXPECT_EQ(got.status, 0) << got.err;
  // The decoded report must equal nodestamp's own output byte for byte, including its final line
  // feed.
  EXPECT_EQ(got.out, *report);
}

// Writes to /dev/full fail with ENOSPC, so a report that cannot be written must give status 2 and
// a message naming standard output, not status 0.
TEST_F(InspectCommandTest, FailedWriteIsTroubleNotSuccess) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  const std::string text = Compact(WorkedExample());
  const char* argv[] = {"nodestamp-inspect", "decode", text.c_str()};
  // Main is called directly so that standard output can be /dev/full. accepted is left at its null
  // default, as in Inspect.
  EXPECT_EQ(Main(3, argv, stdin, full, err), 2);
  EXPECT_EQ(Contents(err), "nodestamp-inspect: write standard output: No space left on device\n");
  std::fclose(full);
  std::fclose(err);
}

}  // namespace
}  // namespace nodestamp::inspectcmd
