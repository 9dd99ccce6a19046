/*
 * RunDecode takes one fingerprint, from the operand or from standard input when there is none, and
 * decodes it. It rebuilds the full JSON report from the decoded fingerprint, the loaded text and
 * its hash. It then appends a line feed and writes the report whole, returning 2 if any step
 * fails.
 */
#include "cmd/nodestamp-inspect/decode.h"

#include "application/service/report.h"
#include "cmd/nodestamp-inspect/command.h"
#include "cmd/nodestamp-inspect/fingerprint_operand.h"
#include "cmd/nodestamp-inspect/output.h"

namespace nodestamp::inspectcmd {

int RunDecode(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.operands.size() > 1) return Usage(err, "decode takes one fingerprint");
  const std::string_view operand = args.operands.empty() ? "-" : args.operands[0];
  auto loaded = LoadAndDecode(operand, in);
  if (!loaded) return Trouble(err, loaded.error().message());
  // The report carries the operand's own loaded text and decoded hash rather than a fresh
  // encoding.
  const EncodedFingerprint encoded{loaded->text, loaded->decoded.Hash};
  auto report = MarshalReport(toJSON(loaded->decoded.Fingerprint, encoded));
  if (!report) return Trouble(err, report.error().message());
  report->push_back('\n');
  return WriteWhole(out, "standard output", *report, err, kExitSame);
}

}  // namespace nodestamp::inspectcmd
