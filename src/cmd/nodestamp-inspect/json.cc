#include "cmd/nodestamp-inspect/json.h"

#include "cmd/nodestamp-inspect/names.h"

namespace nodestamp::inspectcmd {

void AppendComparisonJSON(std::string& out, const Comparison& comparison) {
  const auto number = [](std::size_t n) { return std::to_string(n); };
  out += "\"signals\":[";
  for (std::size_t i = 0; i < comparison.Signals.size(); ++i) {
    const SignalComparison& s = comparison.Signals[i];
    if (i > 0) out += ",";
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

}  // namespace nodestamp::inspectcmd
