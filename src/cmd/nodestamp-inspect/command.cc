// Main picks the command, has the one argument parser read its options and operands, and hands
// them to the command's own unit. Commands write their output through stdio, checked for errors,
// so a full disk or a closed pipe never passes for success.
#include "cmd/nodestamp-inspect/command.h"

#include <string>
#include <string_view>
#include <vector>

#include "cmd/nodestamp-inspect/arguments.h"
#include "cmd/nodestamp-inspect/clones.h"
#include "cmd/nodestamp-inspect/compare.h"
#include "cmd/nodestamp-inspect/decode.h"
#include "cmd/nodestamp-inspect/export.h"
#include "cmd/nodestamp-inspect/help.h"
#include "cmd/nodestamp-inspect/match.h"
#include "cmd/nodestamp-inspect/output.h"
#include "cmd/nodestamp-inspect/summary.h"

namespace nodestamp::inspectcmd {
namespace {

constexpr std::string_view kProgram = "nodestamp-inspect";

}  // namespace

int Main(int argc, const char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err,
         ArgumentsAccepted accepted) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (args.empty()) {
    return Usage(err, "missing command: decode, compare, match, clones, summary or export");
  }
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h") {
    return WriteWhole(out, "standard output", kHelp, err, kExitSame);
  }
  if (command == "--version") {
    return WriteWhole(out, "standard output",
                      std::string(kProgram) + " " + NODESTAMP_VERSION + "\n", err, kExitSame);
  }
  if (command != "decode" && command != "compare" && command != "match" && command != "clones" &&
      command != "summary" && command != "export") {
    return Usage(err, "unknown command \"" + std::string(command) + "\"");
  }
  auto parsed = ParseArguments(std::span(args).subspan(1), command);
  if (!parsed) return Usage(err, parsed.error().message());
  if (parsed->help) return WriteWhole(out, "standard output", kHelp, err, kExitSame);
  if (command == "summary") return RunSummary(*parsed, in, out, err, accepted);
  if (accepted != nullptr) accepted();
  if (command == "export") return RunExport(*parsed, in, out, err);
  if (command == "match") return RunMatch(*parsed, in, out, err);
  if (command == "clones") return RunClones(*parsed, in, out, err);
  if (command == "compare") return RunCompare(*parsed, in, out, err);
  return RunDecode(*parsed, in, out, err);
}

}  // namespace nodestamp::inspectcmd
