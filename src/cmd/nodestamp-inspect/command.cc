// The command reads its operands, hands them to the library's Decode, Compare and Decide, and
// writes one result. Output goes through stdio only, in one write checked for errors, so a full
// disk or a closed pipe never passes for success. Input is read in bounded amounts: no operand can
// make the program hold more than one compact text's worth of bytes.
#include "cmd/nodestamp-inspect/command.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/service/report.h"
#include "application/service/service.h"
#include "cmd/nodestamp-inspect/export.h"
#include "cmd/nodestamp-inspect/fleet.h"
#include "cmd/nodestamp-inspect/json.h"
#include "cmd/nodestamp-inspect/names.h"
#include "cmd/nodestamp-inspect/output.h"
#include "cmd/nodestamp-inspect/summary.h"
#include "domain/error.h"
#include "inspect/decode.h"
#include "inspect/inspect.h"

namespace nodestamp::inspectcmd {
namespace {

constexpr std::string_view kProgram = "nodestamp-inspect";

constexpr std::string_view kHelp =
    "Usage: nodestamp-inspect decode [TEXT|FILE|-]\n"
    "       nodestamp-inspect compare [--json] [--min-same=N] [--never-change=LIST] OLD NEW\n"
    "       nodestamp-inspect match [--json] [--skip-invalid] [--min-same=N] "
    "[--never-change=LIST]\n"
    "                               INVENTORY [FINGERPRINT...]\n"
    "       nodestamp-inspect clones [--json] [--skip-invalid] [--min-same=N]\n"
    "                                [--never-change=LIST] [--shared-limit=N] [--all-members]\n"
    "                                INVENTORY\n"
    "       nodestamp-inspect summary [--json | --html FILE [--title TEXT]] [--skip-invalid]\n"
    "                                 [--min-same=N] [--never-change=LIST] [--shared-limit=N]\n"
    "                                 INVENTORY\n"
    "       nodestamp-inspect export [--skip-invalid] INVENTORY\n"
    "       nodestamp-inspect --help | --version\n"
    "\n"
    "Checks compact fingerprints made by nodestamp.\n"
    "\n"
    "  decode   check one fingerprint and print its full JSON report, the same line that\n"
    "           nodestamp --full-json-output prints for it\n"
    "  compare  compare two fingerprints signal by signal and decide, under a policy,\n"
    "           whether they come from the same machine\n"
    "  match    find the machine of the inventory that each fingerprint comes from, with the\n"
    "           verdict of every signal; fingerprints are the operands after INVENTORY, or\n"
    "           the lines of standard input when there is none\n"
    "  clones   find names of the inventory that share a product UUID, machine identifier,\n"
    "           system disk, board, chassis or product serial or TPM key, and say whether\n"
    "           each group is one machine under several names or a cloned identity;\n"
    "           identifiers held by many names and names reused on unrelated machines are\n"
    "           reported apart and link nothing\n"
    "  summary  count the inventory: names, lines, architectures, the state of every signal\n"
    "           on each name's last line, what changed between each name's first and last\n"
    "           line, clone groups and shared identifiers\n"
    "  export   print each fingerprint line as \"LINE<TAB>NAME<TAB>COMPACT TEXT\" in\n"
    "           PostgreSQL's COPY text format, to load an inventory into a table\n"
    "\n"
    "A fingerprint operand is the compact text itself when it begins with \"QX\", standard\n"
    "input when it is \"-\", and otherwise the name of a file holding the text; one line\n"
    "feed after the text is allowed. decode without an operand reads standard input.\n"
    "\n"
    "An inventory has one fingerprint a line: a name, white space and the compact text or the\n"
    "JSON report of nodestamp --full-json-output, or Ansible's one-line output\n"
    "\"NAME | CHANGED | rc=0 | (stdout) FINGERPRINT\". Blank lines and lines starting with\n"
    "\"#\" are skipped; a name may occur on several lines. A query of match is a line of any\n"
    "of these forms or a bare fingerprint (an operand that is none of them names a file).\n"
    "An INVENTORY of \"-\" is standard input.\n"
    "\n"
    "Options:\n"
    "  --json               print one JSON object (compare, summary), one a query (match) or\n"
    "                       one a group (clones), each on one line\n"
    "  --html FILE          summary: write one self-contained HTML page to FILE (\"-\" for\n"
    "                       standard output) instead of the text\n"
    "  --title TEXT         summary: the page's title, such as the inventory's name and a date\n"
    "  --min-same=N         at least N signals must be the same (0 to 8, default 2)\n"
    "  --never-change=LIST  signals that must not change, by number or name, separated by\n"
    "                       commas, or none (default product-uuid,tpm-endorsement-key)\n"
    "  --skip-invalid       match, clones, summary, export: report bad lines on standard error "
    "and\n"
    "                       leave them out, instead of stopping at the first\n"
    "  --shared-limit=N     clones, summary: a digest held by more than N names is a shared\n"
    "                       identifier, and a group of more than N names is summarized\n"
    "                       (default 50)\n"
    "  --all-members        clones: list and judge every member of every group\n"
    "\n"
    "Signals: 1 product-uuid, 2 machine-id, 3 system-disk, 4 mac-addresses, 5 board-serial,\n"
    "6 chassis-serial, 7 product-serial, 8 tpm-endorsement-key.\n"
    "\n"
    "Exit status: 0 same machine (compare), success (decode), every query matched one name\n"
    "(match), no group (clones), the summary or rows written (summary, export); 1 different\n"
    "machines, a query matched none or several names, groups or shared identifiers found;\n"
    "2 trouble (bad usage, unreadable or invalid fingerprint or inventory).\n";

// Writes text whole and flushes it; a failed write is trouble, never success.
int Emit(std::FILE* out, std::FILE* err, const std::string& text, int status) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (!written || std::fflush(out) != 0 || std::ferror(out)) {
    const int saved = errno;
    return Trouble(err, std::string("write standard output: ") +
                            (saved != 0 ? std::strerror(saved) : "write error"));
  }
  return status;
}

// Reads at most one compact text and its line feed; more is refused unread.
Result<std::string> ReadBounded(std::FILE* file, std::string_view name) {
  constexpr std::size_t kLimit = inspect::kMaxCompactText + 1;
  std::string text(kLimit + 1, '\0');
  errno = 0;
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  if (std::ferror(file)) {
    const int saved = errno;
    return Fail("read " + std::string(name) + ": " +
                (saved != 0 ? std::strerror(saved) : "read error"));
  }
  if (got > kLimit) return Fail(std::string(name) + ": too long for a compact fingerprint text");
  text.resize(got);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Result<std::string> Load(std::string_view operand, std::FILE* in) {
  if (operand == "-") return ReadBounded(in, "standard input");
  if (operand.starts_with("QX")) return std::string(operand);
  const std::string path(operand);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Fail("cannot open " + path + ": " + std::strerror(errno));
  auto text = ReadBounded(file, path);
  std::fclose(file);
  return text;
}

// Loads and decodes one operand; the compact text is kept for the report.
struct Loaded {
  std::string text;
  DecodedFingerprint decoded;
};

Result<Loaded> LoadAndDecode(std::string_view operand, std::FILE* in) {
  auto text = Load(operand, in);
  if (!text) return std::unexpected(std::move(text.error()));
  auto decoded = Decode(*text);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return Loaded{std::move(*text), std::move(*decoded)};
}

// The options and operands after the command's name.
struct Arguments {
  bool help = false;
  bool json = false;
  bool skip_invalid = false;
  Policy policy = DefaultPolicy();
  CloneOptions clones;
  std::optional<std::string_view> html;  // summary's page: a file, or "-" for standard output
  std::optional<std::string_view> title;
  std::vector<std::string_view> operands;
};

Result<std::size_t> ParseSharedLimit(std::string_view value) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 1) {
    return Fail("--shared-limit wants a whole number from 1, not \"" + std::string(value) + "\"");
  }
  return n;
}

Result<std::size_t> ParseMinSame(std::string_view value) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n > 8) {
    return Fail("--min-same wants a number from 0 to 8, not \"" + std::string(value) + "\"");
  }
  return n;
}

Result<std::vector<SignalType>> ParseSignals(std::string_view list) {
  std::vector<SignalType> types;
  if (list.empty() || list == "none") return types;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    SignalType type = 0;
    for (SignalType t = 1; t <= 8; ++t) {
      if (item == kSignalNames[t] || (item.size() == 1 && item[0] == '0' + t)) type = t;
    }
    if (type == 0) return Fail("--never-change: unknown signal \"" + std::string(item) + "\"");
    types.push_back(type);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return types;
}

// decode takes no option; compare takes the policy and --json; match, clones and summary take those
// and --skip-invalid; summary also takes --html and --title.
Result<Arguments> ParseArguments(std::span<const std::string_view> args, std::string_view command) {
  const bool compare = command != "decode" && command != "export";
  const bool fleet =
      command == "match" || command == "clones" || command == "summary" || command == "export";
  const bool summary = command == "summary";
  Arguments parsed;
  bool operands_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (operands_only || arg == "-" || !arg.starts_with("-")) {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      operands_only = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const bool takes_value = (compare && (name == "--min-same" || name == "--never-change")) ||
                             ((command == "clones" || summary) && name == "--shared-limit") ||
                             (summary && (name == "--html" || name == "--title"));
    if (equals != std::string_view::npos && !takes_value) {
      return Fail("option " + std::string(name) + " takes no value");
    }
    std::string_view value;
    if (takes_value) {
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return Fail("option " + std::string(name) + " needs a value");
      }
    }
    if (name == "--help" || name == "-h") {
      parsed.help = true;
    } else if (compare && name == "--json") {
      parsed.json = true;
    } else if (fleet && name == "--skip-invalid") {
      parsed.skip_invalid = true;
    } else if (command == "clones" && name == "--all-members") {
      parsed.clones.AllMembers = true;
    } else if (name == "--shared-limit" && takes_value) {
      auto n = ParseSharedLimit(value);
      if (!n) return std::unexpected(std::move(n.error()));
      parsed.clones.SharedLimit = *n;
    } else if (name == "--html" && takes_value) {
      parsed.html = value;
    } else if (name == "--title" && takes_value) {
      parsed.title = value;
    } else if (name == "--min-same" && takes_value) {
      auto n = ParseMinSame(value);
      if (!n) return std::unexpected(std::move(n.error()));
      parsed.policy.MinSame = *n;
    } else if (name == "--never-change" && takes_value) {
      auto types = ParseSignals(value);
      if (!types) return std::unexpected(std::move(types.error()));
      parsed.policy.NeverChanged = std::move(*types);
    } else {
      return Fail("unknown option \"" + std::string(arg) + "\"");
    }
  }
  if (parsed.json && parsed.html) return Fail("--json and --html exclude each other");
  if (parsed.title && !parsed.html) return Fail("--title goes with --html");
  return parsed;
}

int RunDecode(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.operands.size() > 1) return Usage(err, "decode takes one fingerprint");
  const std::string_view operand = args.operands.empty() ? "-" : args.operands[0];
  auto loaded = LoadAndDecode(operand, in);
  if (!loaded) return Trouble(err, loaded.error().message());
  const EncodedFingerprint encoded{loaded->text, loaded->decoded.Hash};
  auto report = MarshalReport(toJSON(loaded->decoded.Fingerprint, encoded));
  if (!report) return Trouble(err, report.error().message());
  report->push_back('\n');
  return Emit(out, err, *report, kExitSame);
}

std::string PolicyText(const Policy& policy) {
  std::string text = "at least " + std::to_string(policy.MinSame) + " same, never changed: ";
  if (policy.NeverChanged.empty()) text += "none";
  for (std::size_t i = 0; i < policy.NeverChanged.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(policy.NeverChanged[i]) + " ";
    text += SignalName(policy.NeverChanged[i]);
  }
  return text;
}

std::string StateCell(CollectionState state, std::size_t values) {
  std::string cell(StateName(state));
  if (state == StateAvailable) cell += " (" + std::to_string(values) + ")";
  return cell;
}

void Pad(std::string& line, std::string_view cell, std::size_t width) {
  line += cell;
  line.append(cell.size() < width ? width - cell.size() : 1, ' ');
}

std::string Table(const Comparison& comparison, const Policy& policy, const Decision& decision,
                  const Fingerprint& before, const Fingerprint& after) {
  std::string text;
  std::string header;
  Pad(header, "TYPE", 6);
  Pad(header, "SIGNAL", 21);
  Pad(header, "OLD", 17);
  Pad(header, "NEW", 17);
  header += "VERDICT\n";
  text += header;
  for (const SignalComparison& s : comparison.Signals) {
    std::string line;
    Pad(line, std::to_string(s.Type), 6);
    Pad(line, SignalName(s.Type), 21);
    Pad(line, StateCell(s.OldState, s.OldValues), 17);
    Pad(line, StateCell(s.NewState, s.NewValues), 17);
    line += VerdictName(s.Verdict);
    if (s.Verdict == Verdict::Same && (s.OldValues > 1 || s.NewValues > 1)) {
      line += " (" + std::to_string(s.Shared) + " shared)";
    }
    text += line + "\n";
  }
  const ComparisonSummary& sum = comparison.Summary;
  text += "summary: " + std::to_string(sum.Same) + " same, " + std::to_string(sum.Changed) +
          " changed, " + std::to_string(sum.Appeared) + " appeared, " +
          std::to_string(sum.Vanished) + " vanished, " + std::to_string(sum.Absent) + " absent\n";
  if (!comparison.SamePlatform) text += "platform codes differ\n";
  if (!comparison.SameArchitecture) {
    const auto named = [](Architecture code) {
      return std::to_string(code) + " (" + std::string(ArchitectureName(code)) + ")";
    };
    text += "architecture codes differ: " + named(before.Architecture) + " and " +
            named(after.Architecture) + "\n";
  }
  text += "policy: " + PolicyText(policy) + "\n";
  text +=
      (decision.SameMachine ? "same machine: " : "different machines: ") + decision.Reason + "\n";
  return text;
}

int RunCompare(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.operands.size() != 2) return Usage(err, "compare takes two fingerprints, OLD and NEW");
  if (args.operands[0] == "-" && args.operands[1] == "-") {
    return Usage(err, "only one fingerprint can come from standard input");
  }
  auto before = LoadAndDecode(args.operands[0], in);
  if (!before) return Trouble(err, "old fingerprint: " + before.error().message());
  auto after = LoadAndDecode(args.operands[1], in);
  if (!after) return Trouble(err, "new fingerprint: " + after.error().message());
  const Comparison comparison = Compare(before->decoded.Fingerprint, after->decoded.Fingerprint);
  const Decision decision = Decide(comparison, args.policy);
  const std::string text = args.json
                               ? CompareJSON(comparison, args.policy, decision,
                                             before->decoded.Hash, after->decoded.Hash)
                               : Table(comparison, args.policy, decision,
                                       before->decoded.Fingerprint, after->decoded.Fingerprint);
  return Emit(out, err, text, decision.SameMachine ? kExitSame : kExitDifferent);
}

// summary creates its page's file before the program confines itself, since confinement forbids
// opening files for writing; a page named as the inventory itself is refused before anything is
// written.
int Summary(const Arguments& parsed, std::FILE* in, std::FILE* out, std::FILE* err,
            ArgumentsAccepted accepted) {
  SummaryArguments args;
  args.json = parsed.json;
  args.skip_invalid = parsed.skip_invalid;
  args.policy = parsed.policy;
  args.clones = parsed.clones;
  args.operands = parsed.operands;
  args.title = parsed.title.value_or("");
  std::FILE* page = nullptr;
  if (parsed.html) {
    args.html_name = *parsed.html == "-" ? "standard output" : *parsed.html;
    const std::string path(*parsed.html);
    struct stat target {};
    struct stat source {};
    if (*parsed.html != "-" && parsed.operands.size() == 1 && parsed.operands[0] != "-" &&
        ::stat(path.c_str(), &target) == 0 &&
        ::stat(std::string(parsed.operands[0]).c_str(), &source) == 0 &&
        target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
      return Usage(err, "--html names the inventory itself");
    }
    page = *parsed.html == "-" ? out : std::fopen(path.c_str(), "wb");
    if (page == nullptr) return Trouble(err, "cannot create " + path + ": " + std::strerror(errno));
    args.html = page;
  }
  if (accepted != nullptr) accepted();
  int status = RunSummary(args, in, out, err);
  if (page != nullptr && page != out && std::fclose(page) != 0 && status == kExitSame) {
    status = Trouble(err, "write " + std::string(args.html_name) + ": " + std::strerror(errno));
  }
  return status;
}

}  // namespace

int Main(int argc, const char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err,
         ArgumentsAccepted accepted) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) {
    return Usage(err, "missing command: decode, compare, match, clones, summary or export");
  }
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h") return Emit(out, err, std::string(kHelp), kExitSame);
  if (command == "--version") {
    return Emit(out, err, std::string(kProgram) + " " + NODESTAMP_VERSION + "\n", kExitSame);
  }
  if (command != "decode" && command != "compare" && command != "match" && command != "clones" &&
      command != "summary" && command != "export") {
    return Usage(err, "unknown command \"" + std::string(command) + "\"");
  }
  auto parsed = ParseArguments(std::span(args).subspan(1), command);
  if (!parsed) return Usage(err, parsed.error().message());
  if (parsed->help) return Emit(out, err, std::string(kHelp), kExitSame);
  if (command == "summary") return Summary(*parsed, in, out, err, accepted);
  if (accepted != nullptr) accepted();
  if (command == "export") {
    return RunExport(ExportArguments{parsed->skip_invalid, parsed->operands}, in, out, err);
  }
  if (command == "match" || command == "clones") {
    const FleetArguments fleet{parsed->json, parsed->skip_invalid, parsed->policy, parsed->operands,
                               parsed->clones};
    return command == "match" ? RunMatch(fleet, in, out, err) : RunClones(fleet, in, out, err);
  }
  return command == "compare" ? RunCompare(*parsed, in, out, err)
                              : RunDecode(*parsed, in, out, err);
}

}  // namespace nodestamp::inspectcmd
