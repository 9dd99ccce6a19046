/*
 * Writes the JSON answers of compare, match, clones and summary by string concatenation into one
 * text per object. AppendComparisonJSON and AppendMatchResultJSON append bare members, with no
 * braces around them, so callers open and close the enclosing object and place the commas between
 * members. The other builders return whole objects that end in a line feed. Names and reasons read
 * from an inventory go through AppendJSONString, while signal names, verdict names, outcome names,
 * digests and numbers are inserted between quotes as they are.
 */
#include "fleet/answer_json.h"

#include <string_view>

#include "application/service/report.h"
#include "domain/fingerprint/names.h"
#include "domain/hex.h"
#include "fleet/inventory.h"

namespace nodestamp::fleet {
namespace {

// Decimal text of a count or line number, shared by the clone and reused-name objects.
std::string Number(std::size_t n) { return std::to_string(n); }

// A judged member also gets "same_machine" and "reason". A member that is not judged has only
// "name" and "line", e.g. {"name":"web-01","line":3}.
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

}  // namespace

// Writes "signals" and then "summary" with no surrounding braces, so CompareJSON and
// AppendCandidate can both embed it after their own members.
void AppendComparisonJSON(std::string& out, const Comparison& comparison) {
  const auto number = [](std::size_t n) { return std::to_string(n); };
  out += "\"signals\":[";
  for (std::size_t i = 0; i < comparison.Signals.size(); ++i) {
    const SignalComparison& s = comparison.Signals[i];
    // A comma goes before every element except the first, so an empty Signals gives "signals":[].
    if (i > 0) out += ",";
    out += "{\"type\":" + number(s.Type) + ",\"name\":\"" + std::string(SignalName(s.Type)) +
           "\",\"old_state\":" + number(s.OldState) + ",\"new_state\":" + number(s.NewState) +
           ",\"old_values\":" + number(s.OldValues) + ",\"new_values\":" + number(s.NewValues) +
           ",\"shared\":" + number(s.Shared) + ",\"verdict\":\"" +
           std::string(VerdictName(s.Verdict)) + "\"}";
  }
  // The "]" that closes the signals array starts the next append, before "summary".
  const ComparisonSummary& sum = comparison.Summary;
  out += "],\"summary\":{\"same\":" + number(sum.Same) + ",\"changed\":" + number(sum.Changed) +
         ",\"appeared\":" + number(sum.Appeared) + ",\"vanished\":" + number(sum.Vanished) +
         ",\"absent\":" + number(sum.Absent) + "}";
}

// Every text in this object is a fixed word, a signal name, hexadecimal digits or a reason made
// of plain words and digits, so nothing needs escaping.
std::string CompareJSON(const Comparison& comparison, const Policy& policy,
                        const Decision& decision, const std::array<std::uint8_t, 32>& old_hash,
                        const std::array<std::uint8_t, 32>& new_hash) {
  const auto number = [](std::size_t n) { return std::to_string(n); };
  const auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
  // The two 32-byte hashes become 64 upper-case hexadecimal digits each, inside quotes.
  std::string text = "{\"old\":\"";
  AppendHex(text, old_hash, HexCase::Upper);
  text += "\",\"new\":\"";
  AppendHex(text, new_hash, HexCase::Upper);
  text += "\",";
  AppendComparisonJSON(text, comparison);
  // "policy" holds MinSame and the NeverChanged types as an array of plain numbers.
  text += ",\"same_platform\":" + boolean(comparison.SamePlatform) +
          ",\"same_architecture\":" + boolean(comparison.SameArchitecture) +
          ",\"policy\":{\"min_same\":" + number(policy.MinSame) + ",\"never_changed\":[";
  for (std::size_t i = 0; i < policy.NeverChanged.size(); ++i) {
    if (i > 0) text += ",";
    text += number(policy.NeverChanged[i]);
  }
  // The line feed ends the one-line object.
  text += "]},\"same_machine\":" + boolean(decision.SameMachine) + ",\"reason\":\"" +
          decision.Reason + "\"}\n";
  return text;
}

namespace {

// A match candidate: its escaped name and reason, then its comparison's members inside the same
// object.
void AppendCandidate(std::string& out, const Candidate& c) {
  out += "{\"name\":";
  AppendJSONString(out, c.Name);
  out += ",\"line\":" + std::to_string(c.Line) +
         ",\"same_machine\":" + (c.Decision.SameMachine ? "true" : "false") + ",\"reason\":";
  AppendJSONString(out, c.Decision.Reason);
  out += ",";
  AppendComparisonJSON(out, c.Comparison);
  out += "}";
}

}  // namespace

// "tied" is written as a number, and "matches" lists every Best entry in order. "closest" is
// written only when Closest holds a value.
void AppendMatchResultJSON(std::string& out, const MatchResult& result) {
  out += "\"result\":\"" + std::string(MatchOutcomeName(result.Outcome)) +
         "\",\"tied\":" + std::to_string(result.Tied) + ",\"matches\":[";
  for (std::size_t i = 0; i < result.Best.size(); ++i) {
    if (i > 0) out += ",";
    AppendCandidate(out, result.Best[i]);
  }
  out += "]";
  if (result.Closest) {
    out += ",\"closest\":";
    AppendCandidate(out, *result.Closest);
  }
}

// The first members are written without a verdict. "names" is the count from shared.Names, not the
// length of this list.
std::string SharedIdentifierJSON(const SharedIdentifier& shared) {
  std::string text;
  text = "{\"shared_identifier\":{\"type\":" + Number(shared.Type) + ",\"signal\":\"" +
         std::string(SignalName(shared.Type)) + "\",\"names\":" + Number(shared.Names) +
         ",\"first\":[";
  for (std::size_t i = 0; i < shared.First.size(); ++i) {
    if (i > 0) text += ",";
    AppendMemberJSON(text, shared.First[i], false);
  }
  return text + "]}}\n";
}

// "line" is taken from FirstLine and "lines" from Lines.
std::string ReusedNameJSON(const ReusedName& reused) {
  std::string text = "{\"reused_name\":{\"name\":";
  AppendJSONString(text, reused.Name);
  return text + ",\"line\":" + Number(reused.FirstLine) + ",\"lines\":" + Number(reused.Lines) +
         "}}\n";
}

// number is the group's position counting from 1, supplied by the caller. The flags and member
// count come before the arrays.
std::string CloneGroupJSON(const CloneGroup& group, std::size_t number) {
  std::string text;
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
    // Only members after the first, and only in a group that is not summarized, get same_machine
    // and reason. The first member of any group, and every member of a summarized group, get only
    // name and line.
    AppendMemberJSON(text, group.Members[i], i > 0 && !group.Summarized);
  }
  return text + "]}\n";
}

// The order is fixed: every shared identifier, then every reused name, then the groups numbered 1,
// 2, 3 in report order.
std::vector<std::string> ClonesJSON(const CloneReport& report) {
  std::vector<std::string> objects;
  for (const SharedIdentifier& shared : report.SharedIdentifiers) {
    objects.push_back(SharedIdentifierJSON(shared));
  }
  for (const ReusedName& reused : report.ReusedNames) objects.push_back(ReusedNameJSON(reused));
  for (std::size_t g = 0; g < report.Groups.size(); ++g) {
    objects.push_back(CloneGroupJSON(report.Groups[g], g + 1));
  }
  return objects;
}

namespace {

// first leaves out the leading comma, for the first member of an object. The key is written
// without escaping.
void AppendCounts(std::string& out, std::string_view key, std::size_t n, bool first = false) {
  if (!first) out += ",";
  out.append("\"").append(key).append("\":").append(std::to_string(n));
}

void AppendNames(std::string& out, const std::vector<std::string>& names) {
  out += "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ",";
    AppendJSONString(out, names[i]);
  }
  out += "]";
}

}  // namespace

// Each nested object opens its first member with first=true and every later member with a leading
// comma.
std::string SummaryJSON(const Summary& s) {
  std::string out = "{";
  AppendCounts(out, "lines", s.Lines, true);
  AppendCounts(out, "names", s.Names);
  out += ",\"platforms\":{";
  for (const auto& [code, n] : s.Platforms) {
    // The comma is dropped for the entry whose code equals the first entry's code, so the object
    // starts with no comma.
    AppendCounts(out, std::to_string(code), n, code == s.Platforms.begin()->first);
  }
  out += "},\"architectures\":{";
  for (const auto& [code, n] : s.Architectures) {
    AppendCounts(out, std::to_string(code), n, code == s.Architectures.begin()->first);
  }
  out += "},\"signals\":{";
  // Signal types 1 to 8 are written in that order, each as an object keyed by SignalName, and
  // s.Signals is indexed by the type itself.
  for (SignalType t = 1; t <= 8; ++t) {
    const fleet::StateCounts& c = s.Signals[t];
    out += (t > 1 ? ",\"" : "\"") + std::string(SignalName(t)) + "\":{";
    AppendCounts(out, "available", c.Available, true);
    AppendCounts(out, "unavailable", c.Unavailable);
    AppendCounts(out, "failed", c.Failed);
    AppendCounts(out, "not collected", c.NotCollected);
    out += "}";
  }
  out += "},\"resighted\":{";
  AppendCounts(out, "names", s.Resighted, true);
  out += ",\"verdicts\":{";
  for (SignalType t = 1; t <= 8; ++t) {
    const fleet::VerdictCounts& c = s.Verdicts[t];
    out += (t > 1 ? ",\"" : "\"") + std::string(SignalName(t)) + "\":{";
    AppendCounts(out, "same", c.Same, true);
    AppendCounts(out, "changed", c.Changed);
    AppendCounts(out, "appeared", c.Appeared);
    AppendCounts(out, "vanished", c.Vanished);
    AppendCounts(out, "absent", c.Absent);
    out += "}";
  }
  // Closes "verdicts" and then "resighted", before the counts that follow at the top level.
  out += "}}";
  AppendCounts(out, "clone_groups", s.CloneGroups);
  AppendCounts(out, "cloned_identities", s.ClonedIdentities);
  AppendCounts(out, "shared_identifiers", s.SharedIdentifiers);
  out += ",\"largest_clone_groups\":[";
  for (std::size_t i = 0; i < s.TopGroups.size(); ++i) {
    const fleet::GroupOutline& g = s.TopGroups[i];
    out += i > 0 ? ",{" : "{";
    AppendCounts(out, "names", g.Members, true);
    out += std::string(",\"same_machine\":") + (g.SameMachine ? "true" : "false") + ",\"shared\":[";
    for (std::size_t k = 0; k < g.Shared.size(); ++k) {
      out += (k > 0 ? ",\"" : "\"") + std::string(SignalName(g.Shared[k])) + "\"";
    }
    out += "],\"first_names\":";
    AppendNames(out, g.FirstNames);
    out += "}";
  }
  out += "],\"largest_shared_identifiers\":[";
  for (std::size_t i = 0; i < s.TopShared.size(); ++i) {
    const fleet::SharedIdentifierOutline& id = s.TopShared[i];
    // The digest text is inserted between quotes as it is.
    out += (i > 0 ? ",{\"signal\":\"" : "{\"signal\":\"") + std::string(SignalName(id.Type)) +
           "\",\"digest\":\"" + id.Digest + "\"";
    AppendCounts(out, "names", id.Names);
    out += ",\"first_names\":";
    AppendNames(out, id.FirstNames);
    out += "}";
  }
  out += "]}\n";
  return out;
}

}  // namespace nodestamp::fleet
