/*
 * Builds JSON by appending to strings. AppendComparisonJSON writes one object per signal plus the
 * summary counts, and CompareJSON and AppendMatchResultJSON embed it for compare and match. Hashes
 * are written as upper-case hex. Names and reasons of match candidates go through
 * AppendJSONString. AppendMatchResultJSON writes members only, leaving the enclosing braces and
 * the query's number and name to its caller.
 */
#include "cmd/nodestamp-inspect/json.h"

#include "cmd/nodestamp-inspect/names.h"
#include "domain/hex.h"

namespace nodestamp::inspectcmd {

void AppendComparisonJSON(std::string& out, const Comparison& comparison) {
  const auto number = [](std::size_t n) { return std::to_string(n); };
  out += "\"signals\":[";
  for (std::size_t i = 0; i < comparison.Signals.size(); ++i) {
    const SignalComparison& s = comparison.Signals[i];
    // A comma precedes every object but the first, so no signals gives an empty array.
    if (i > 0) out += ",";
    // Each signal is written both as its type number and its name, for example type 1 as
    // product-uuid.
    out += "{\"type\":" + number(s.Type) + ",\"name\":\"" + std::string(SignalName(s.Type)) +
           "\",\"old_state\":" + number(s.OldState) + ",\"new_state\":" + number(s.NewState) +
           ",\"old_values\":" + number(s.OldValues) + ",\"new_values\":" + number(s.NewValues) +
           ",\"shared\":" + number(s.Shared) + ",\"verdict\":\"" +
           std::string(VerdictName(s.Verdict)) + "\"}";
  }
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
  std::string text = "{\"old\":\"";
  AppendHex(text, old_hash, HexCase::Upper);
  text += "\",\"new\":\"";
  AppendHex(text, new_hash, HexCase::Upper);
  text += "\",";
  AppendComparisonJSON(text, comparison);
  text += ",\"same_platform\":" + boolean(comparison.SamePlatform) +
          ",\"same_architecture\":" + boolean(comparison.SameArchitecture) +
          ",\"policy\":{\"min_same\":" + number(policy.MinSame) + ",\"never_changed\":[";
  // The never-changed signal types are written as bare numbers; an empty list prints [].
  for (std::size_t i = 0; i < policy.NeverChanged.size(); ++i) {
    if (i > 0) text += ",";
    text += number(policy.NeverChanged[i]);
  }
  text += "]},\"same_machine\":" + boolean(decision.SameMachine) + ",\"reason\":\"" +
          decision.Reason + "\"}\n";
  return text;
}

namespace {

void AppendCandidate(std::string& out, const Candidate& c) {
  out += "{\"name\":";
  // Names come from inventory lines and may hold any bytes, including control bytes, so unlike
  // CompareJSON's fixed texts they are escaped.
  AppendJSONString(out, c.Name);
  out += ",\"line\":" + std::to_string(c.Line) +
         ",\"same_machine\":" + (c.Decision.SameMachine ? "true" : "false") + ",\"reason\":";
  AppendJSONString(out, c.Decision.Reason);
  out += ",";
  AppendComparisonJSON(out, c.Comparison);
  out += "}";
}

}  // namespace

void AppendMatchResultJSON(std::string& out, const MatchResult& result) {
  out += "\"result\":\"" + std::string(MatchOutcomeName(result.Outcome)) +
         "\",\"tied\":" + std::to_string(result.Tied) + ",\"matches\":[";
  // Best may hold fewer entries than tied counts, as with 12 tied names of which 10 are listed.
  for (std::size_t i = 0; i < result.Best.size(); ++i) {
    if (i > 0) out += ",";
    AppendCandidate(out, result.Best[i]);
  }
  out += "]";
  // closest is written only when present; an answer without one simply ends after the matches
  // array.
  if (result.Closest) {
    out += ",\"closest\":";
    AppendCandidate(out, *result.Closest);
  }
}

}  // namespace nodestamp::inspectcmd
