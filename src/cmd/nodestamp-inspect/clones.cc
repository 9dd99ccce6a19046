// clones reads the inventory through the library, which finds the groups, shared identifiers and
// reused names; this file renders them as text or JSON and writes them, checked once at the end.
#include "cmd/nodestamp-inspect/clones.h"

#include <string>

#include "cmd/nodestamp-inspect/command.h"
#include "cmd/nodestamp-inspect/inventory_file.h"
#include "cmd/nodestamp-inspect/json.h"
#include "cmd/nodestamp-inspect/names.h"
#include "cmd/nodestamp-inspect/output.h"

namespace nodestamp::inspectcmd {
namespace {

std::string Number(std::size_t n) { return std::to_string(n); }

// "NAME (line N)", the name made safe for a terminal.
std::string NameAt(std::string_view name, std::size_t line) {
  return Printable(name) + " (line " + Number(line) + ")";
}

void AppendMemberJSON(std::string& text, const CloneMember& m, bool judged) {
  text += "{\"name\":";
  AppendJSONString(text, m.Name);
  text += ",\"line\":" + Number(m.Line);
  if (judged) {
    text += std::string(",\"same_machine\":") + (m.SameMachine ? "true" : "false") + ",\"reason\":";
    AppendJSONString(text, m.Reason);
  }
  text += "}";
}

std::string SharedText(const SharedIdentifier& shared, bool json) {
  std::string text;
  if (json) {
    text = "{\"shared_identifier\":{\"type\":" + Number(shared.Type) + ",\"signal\":\"" +
           std::string(SignalName(shared.Type)) + "\",\"names\":" + Number(shared.Names) +
           ",\"first\":[";
    for (std::size_t i = 0; i < shared.First.size(); ++i) {
      if (i > 0) text += ",";
      AppendMemberJSON(text, shared.First[i], false);
    }
    return text + "]}}\n";
  }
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

std::string ReusedText(const ReusedName& reused, bool json) {
  if (json) {
    std::string text = "{\"reused_name\":{\"name\":";
    AppendJSONString(text, reused.Name);
    return text + ",\"line\":" + Number(reused.FirstLine) + ",\"lines\":" + Number(reused.Lines) +
           "}}\n";
  }
  return "reused name: " + NameAt(reused.Name, reused.FirstLine) + " on " + Number(reused.Lines) +
         " lines that share no identifier\n";
}

std::string GroupText(const CloneGroup& group, std::size_t number, bool json) {
  std::string text;
  if (json) {
    text = "{\"group\":" + Number(number) +
           ",\"same_machine\":" + (group.SameMachine ? "true" : "false") +
           ",\"summarized\":" + (group.Summarized ? "true" : "false") +
           ",\"member_count\":" + Number(group.MemberCount) + ",\"shared\":[";
    for (std::size_t i = 0; i < group.Shared.size(); ++i) {
      if (i > 0) text += ",";
      text += "{\"type\":" + Number(group.Shared[i]) + ",\"name\":\"" +
              std::string(SignalName(group.Shared[i])) + "\"}";
    }
    text += "],\"members\":[";
    for (std::size_t i = 0; i < group.Members.size(); ++i) {
      if (i > 0) text += ",";
      AppendMemberJSON(text, group.Members[i], i > 0 && !group.Summarized);
    }
    return text + "]}\n";
  }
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
    return text + " and " + Number(group.MemberCount - group.Members.size()) + " more\n";
  }
  for (std::size_t i = 0; i < group.Members.size(); ++i) {
    const CloneMember& m = group.Members[i];
    text += "  " + NameAt(m.Name, m.Line);
    if (i > 0) {
      text +=
          std::string(": ") + (m.SameMachine ? "same machine: " : "different machine: ") + m.Reason;
    }
    text += "\n";
  }
  return text;
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return Number(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<std::string> ClonesJSON(const CloneReport& report) {
  std::vector<std::string> objects;
  for (const SharedIdentifier& shared : report.SharedIdentifiers) {
    objects.push_back(SharedText(shared, true));
  }
  for (const ReusedName& reused : report.ReusedNames) objects.push_back(ReusedText(reused, true));
  for (std::size_t g = 0; g < report.Groups.size(); ++g) {
    objects.push_back(GroupText(report.Groups[g], g + 1, true));
  }
  return objects;
}

int RunClones(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.operands.size() != 1) return Usage(err, "clones takes one inventory");
  auto inventory = LoadInventory(args.operands[0], args.skip_invalid, in, err);
  if (!inventory) return Trouble(err, inventory.error().message());
  const CloneReport report = inventory->Clones(args.policy, args.clones);
  Output output(out);
  for (const SharedIdentifier& shared : report.SharedIdentifiers) {
    output.Write(SharedText(shared, args.json));
  }
  for (const ReusedName& reused : report.ReusedNames) output.Write(ReusedText(reused, args.json));
  std::size_t cloned = 0;
  std::size_t large = 0;
  for (std::size_t g = 0; g < report.Groups.size(); ++g) {
    const CloneGroup& group = report.Groups[g];
    large += group.Summarized ? 1 : 0;
    cloned += group.Summarized || group.SameMachine ? 0 : 1;
    output.Write(GroupText(group, g + 1, args.json));
  }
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
  const bool found = !report.Groups.empty() || !report.SharedIdentifiers.empty();
  return output.Finish(err, found ? kExitDifferent : kExitSame);
}

}  // namespace nodestamp::inspectcmd
