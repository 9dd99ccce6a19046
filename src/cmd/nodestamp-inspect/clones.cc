// clones reads the inventory through the library, which finds the groups, shared identifiers and
// reused names; this file renders them as text, or has fleet/answer_json.h render them as JSON, and
// writes them, checked once at the end.
#include "cmd/nodestamp-inspect/clones.h"

#include <string>

#include "cmd/nodestamp-inspect/command.h"
#include "cmd/nodestamp-inspect/inventory_file.h"
#include "cmd/nodestamp-inspect/output.h"
#include "domain/fingerprint/names.h"
#include "fleet/answer_json.h"
#include "fleet/inventory.h"

namespace nodestamp::inspectcmd {
namespace {

std::string Number(std::size_t n) { return std::to_string(n); }

// "NAME (line N)", the name made safe for a terminal.
std::string NameAt(std::string_view name, std::size_t line) {
  return Printable(name) + " (line " + Number(line) + ")";
}

// Lists the names in shared.First. When shared.Names is larger, the rest are counted, so 5 names
// with 3 listed end with "and 2 more".
std::string SharedText(const SharedIdentifier& shared) {
  std::string text;
  text = "shared identifier: one " + std::string(SignalName(shared.Type)) + " held by " +
         Number(shared.Names) + " names:";
  for (std::size_t i = 0; i < shared.First.size(); ++i) {
    text += (i > 0 ? ", " : " ") + NameAt(shared.First[i].Name, shared.First[i].Line);
  }
  if (shared.Names > shared.First.size()) {
    text += " and " + Number(shared.Names - shared.First.size()) + " more";
  }
  return text + "\n";
}

std::string ReusedText(const ReusedName& reused) {
  return "reused name: " + NameAt(reused.Name, reused.FirstLine) + " on " + Number(reused.Lines) +
         " lines that share no identifier\n";
}

// A summarized group puts the member count in its heading and lists its members on one line. Any
// other group is labeled by SameMachine and lists each member on its own line.
std::string GroupText(const CloneGroup& group, std::size_t number) {
  std::string text;
  text = "group " + Number(number) + ": " +
         (group.Summarized    ? Number(group.MemberCount) + " names"
          : group.SameMachine ? std::string("one machine under several names")
                              : std::string("cloned identity")) +
         "; shared:";
  for (std::size_t i = 0; i < group.Shared.size(); ++i) {
    text += (i > 0 ? ", " : " ") + std::string(SignalName(group.Shared[i]));
  }
  text += "\n";
  if (group.Summarized) {
    text += " ";
    for (std::size_t i = 0; i < group.Members.size(); ++i) {
      text += (i > 0 ? ", " : " ") + NameAt(group.Members[i].Name, group.Members[i].Line);
    }
    // The count that is always written is MemberCount minus the members listed.
    return text + " and " + Number(group.MemberCount - group.Members.size()) + " more\n";
  }
  for (std::size_t i = 0; i < group.Members.size(); ++i) {
    const CloneMember& m = group.Members[i];
    text += "  " + NameAt(m.Name, m.Line);
    // The first member has no verdict; each later member carries its same-machine flag and Reason.
    if (i > 0) {
      text +=
          std::string(": ") + (m.SameMachine ? "same machine: " : "different machine: ") + m.Reason;
    }
    text += "\n";
  }
  return text;
}

// Picks the singular only for exactly 1, so 1 gives "1 group" and 0 gives "0 groups".
std::string Count(std::size_t n, const char* one, const char* many) {
  return Number(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int RunClones(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  // A count of operands other than one is a usage error. A failed load, or one refused without
  // --skip-invalid, is trouble.
  if (args.operands.size() != 1) return Usage(err, "clones takes one inventory");
  auto inventory = LoadInventory(args.operands[0], args.skip_invalid, in, err);
  if (!inventory) return Trouble(err, inventory.error().message());
  const CloneReport report = inventory->Clones(args.policy, args.clones);
  Output output(out);
  for (const SharedIdentifier& shared : report.SharedIdentifiers) {
    output.Write(args.json ? fleet::SharedIdentifierJSON(shared) : SharedText(shared));
  }
  for (const ReusedName& reused : report.ReusedNames) {
    output.Write(args.json ? fleet::ReusedNameJSON(reused) : ReusedText(reused));
  }
  std::size_t cloned = 0;
  std::size_t large = 0;
  // Groups are numbered from 1, in report order, in both text and JSON.
  for (std::size_t g = 0; g < report.Groups.size(); ++g) {
    const CloneGroup& group = report.Groups[g];
    large += group.Summarized ? 1 : 0;
    // Each group counts as exactly one of large, cloned or same machine. So 5 groups with 1
    // summarized and 2 cloned leave 2 machines under several names.
    cloned += group.Summarized || group.SameMachine ? 0 : 1;
    output.Write(args.json ? fleet::CloneGroupJSON(group, g + 1) : GroupText(group, g + 1));
  }
  // JSON output gets no summary line; only the per-item records are written.
  if (!args.json) {
    const std::size_t groups = report.Groups.size();
    std::string summary = groups == 0
                              ? std::string("no group")
                              : Count(groups, "group", "groups") + ": " +
                                    Count(cloned, "cloned identity", "cloned identities") + ", " +
                                    Count(groups - cloned - large, "machine", "machines") +
                                    " under several names";
    if (large > 0) summary += ", " + Count(large, "large group", "large groups");
    if (!report.SharedIdentifiers.empty()) {
      summary +=
          "; " + Count(report.SharedIdentifiers.size(), "shared identifier", "shared identifiers");
    }
    if (!report.ReusedNames.empty()) {
      summary += "; " + Count(report.ReusedNames.size(), "reused name", "reused names");
    }
    output.Write(summary + "\n");
  }
  SaySkipped(err, inventory->Skipped().size());
  // Reused names alone don't count as a finding. Output.Finish reports a failed write rather than
  // the chosen exit code.
  const bool found = !report.Groups.empty() || !report.SharedIdentifiers.empty();
  return output.Finish(err, found ? kExitDifferent : kExitSame);
}

}  // namespace nodestamp::inspectcmd
