/*
 * RunCompare loads OLD and then NEW through LoadAndDecode and compares their fingerprints with
 * Compare. Decide then applies the parsed policy to the comparison. The result is rendered either
 * as the JSON of fleet::CompareJSON, which carries both hashes, or as the fixed-width table built
 * here. WriteWhole writes it and returns the decision's status (0 same, 1 different) only when the
 * write succeeds. The table helpers only format: every verdict, count and reason comes from the
 * Comparison and the Decision.
 */
#include "cmd/nodestamp-inspect/compare.h"

#include <string>

#include "cmd/nodestamp-inspect/command.h"
#include "cmd/nodestamp-inspect/fingerprint_operand.h"
#include "cmd/nodestamp-inspect/output.h"
#include "domain/fingerprint/names.h"
#include "fleet/answer_json.h"

namespace nodestamp::inspectcmd {
namespace {

// The list is printed in the order it was given, as number then name, or as "none" when empty. For
// {1, 8} this gives "at least 2 same, never changed: 1 product-uuid, 8 tpm-endorsement-key".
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

// Only an available state carries its value count, as in "available (2)". Unavailable and failed
// print their bare names.
std::string StateCell(CollectionState state, std::size_t values) {
  std::string cell(StateName(state));
  if (state == StateAvailable) cell += " (" + std::to_string(values) + ")";
  return cell;
}

// Fills the cell out to width, but a cell as wide or wider still gets one space so columns never
// touch. For example, "tpm-endorsement-key" (19 characters) in width 21 gets two spaces.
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
    // The shared count is shown only for a same verdict where either side had several values. For
    // example, system-disk with two old values and one new gives "same (1 shared)".
    if (s.Verdict == Verdict::Same && (s.OldValues > 1 || s.NewValues > 1)) {
      line += " (" + std::to_string(s.Shared) + " shared)";
    }
    text += line + "\n";
  }
  const ComparisonSummary& sum = comparison.Summary;
  text += "summary: " + std::to_string(sum.Same) + " same, " + std::to_string(sum.Changed) +
          " changed, " + std::to_string(sum.Appeared) + " appeared, " +
          std::to_string(sum.Vanished) + " vanished, " + std::to_string(sum.Absent) + " absent\n";
  // The platform and architecture lines appear only when the codes differ, after the summary and
  // before the policy line.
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

}  // namespace

int RunCompare(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  // Usage adds the help hint for wrong operand counts. Input that fails to load goes through
  // Trouble, with no hint.
  if (args.operands.size() != 2) return Usage(err, "compare takes two fingerprints, OLD and NEW");
  // Standard input can supply only one fingerprint, so "-" twice is a usage error before anything
  // is read.
  if (args.operands[0] == "-" && args.operands[1] == "-") {
    return Usage(err, "only one fingerprint can come from standard input");
  }
  // OLD is read before NEW, and each error is prefixed with which fingerprint failed.
  auto before = LoadAndDecode(args.operands[0], in);
  if (!before) return Trouble(err, "old fingerprint: " + before.error().message());
  auto after = LoadAndDecode(args.operands[1], in);
  if (!after) return Trouble(err, "new fingerprint: " + after.error().message());
  const Comparison comparison = Compare(before->decoded.Fingerprint, after->decoded.Fingerprint);
  const Decision decision = Decide(comparison, args.policy);
  const std::string text = args.json
                               ? fleet::CompareJSON(comparison, args.policy, decision,
                                                    before->decoded.Hash, after->decoded.Hash)
                               : Table(comparison, args.policy, decision,
                                       before->decoded.Fingerprint, after->decoded.Fingerprint);
  return WriteWhole(out, "standard output", text, err,
                    decision.SameMachine ? kExitSame : kExitDifferent);
}

}  // namespace nodestamp::inspectcmd
