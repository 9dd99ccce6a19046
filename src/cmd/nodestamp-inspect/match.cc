// match reads the inventory through the library, which decodes it in parallel and indexes it;
// this file only reads queries, renders results and writes them. Queries from standard input are
// taken by blocks of whole lines, matched in parallel, and written in their order, so output never
// depends on the number of threads and memory never on the input's size; from a pipe or a
// terminal each line is answered as soon as it is complete. Output is written as it comes and
// checked once at the end; a failed write is trouble.
#include "cmd/nodestamp-inspect/match.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "application/service/report.h"
#include "cmd/nodestamp-inspect/command.h"
#include "cmd/nodestamp-inspect/inventory_file.h"
#include "cmd/nodestamp-inspect/output.h"
#include "domain/error.h"
#include "domain/fingerprint/names.h"
#include "fleet/answer_json.h"
#include "fleet/inventory.h"
#include "fleet/line.h"
#include "fleet/line_blocks.h"
#include "fleet/pool.h"

namespace nodestamp::inspectcmd {
namespace {

// Queries are answered by blocks of this size, so that the answers held at once stay bounded.
constexpr std::size_t kQueryBlock = std::size_t{512} << 10;

std::string Number(std::size_t n) { return std::to_string(n); }

// The verdicts of one candidate, as "product-uuid=same machine-id=changed ...".
std::string Verdicts(const Comparison& comparison) {
  std::string text;
  for (const SignalComparison& s : comparison.Signals) {
    if (!text.empty()) text += ' ';
    text.append(SignalName(s.Type)).append("=").append(VerdictName(s.Verdict));
  }
  return text;
}

// One query's result: one line of text, or one JSON object. number is the query's operand
// position or line of standard input.
std::string Render(std::string_view name, std::size_t number, bool from_input,
                   const MatchResult& result, bool json) {
  std::string out;
  if (json) {
    out += "{\"query\":" + Number(number) + ",\"name\":";
    if (name.empty()) {
      out += "null";
    } else {
      AppendJSONString(out, name);
    }
    out += ",";
    fleet::AppendMatchResultJSON(out, result);
    out += "}\n";
    return out;
  }
  out = name.empty() ? (from_input ? "line " : "query ") + Number(number) : Printable(name);
  switch (result.Outcome) {
    case MatchOutcome::Matched: {
      const Candidate& c = result.Best.front();
      out += ": match " + Printable(c.Name) + " (line " + Number(c.Line) + ", " +
             c.Decision.Reason + "): " + Verdicts(c.Comparison);
      break;
    }
    case MatchOutcome::Ambiguous:
      out += ": ambiguous:";
      for (std::size_t i = 0; i < result.Best.size(); ++i) {
        out += (i > 0 ? ", " : " ") + Printable(result.Best[i].Name) + " (line " +
               Number(result.Best[i].Line) + ")";
      }
      if (result.Tied > result.Best.size()) {
        out += " and " + Number(result.Tied - result.Best.size()) + " more";
      }
      out += ", each " + result.Best.front().Decision.Reason;
      break;
    case MatchOutcome::NoMatch:
      out += ": no match";
      if (result.Closest) {
        out += " (closest: " + Printable(result.Closest->Name) + " (line " +
               Number(result.Closest->Line) + "), " + result.Closest->Decision.Reason + ")";
      }
      break;
  }
  out += "\n";
  return out;
}

// What became of one query line.
struct Answer {
  std::string text;  // rendered result; empty for a blank or comment line
  std::optional<std::string> problem;
  bool matched = true;
};

Answer AnswerLine(std::string_view line, std::size_t number, bool from_input, const Inventory& inv,
                  const Arguments& args) {
  auto query = fleet::ReadQuery(line);
  if (!query) return {"", query.error().message(), true};
  if (!*query) return {};
  const MatchResult result =
      inv.Match((*query)->Decoded.Fingerprint, args.policy, fleet::kMatchListed);
  return {Render((*query)->Name, number, from_input, result, args.json), std::nullopt,
          result.Outcome == MatchOutcome::Matched};
}

// Reads an operand's query: the text itself, or the one line of the file it names.
Result<std::string> OperandText(std::string_view operand) {
  if (operand.starts_with("QX") || operand.starts_with('{') ||
      operand.find_first_of(" \t") != std::string_view::npos) {
    return std::string(operand);
  }
  const std::string path(operand);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Fail("cannot open " + path + ": " + std::strerror(errno));
  std::string text(fleet::kMaxLine + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return Fail("read " + path + ": read error");
  if (got > fleet::kMaxLine) return Fail(path + ": too long for a fingerprint");
  text.resize(got);
  if (text.ends_with('\n')) text.pop_back();
  if (text.find('\n') != std::string::npos) return Fail(path + ": more than one line");
  return text;
}

// Answers a block of whole lines in parallel; first_line is the number of its first line.
Result<std::vector<Answer>> AnswerBlock(std::string_view block, std::size_t first_line,
                                        const Inventory& inv, const Arguments& args) {
  std::vector<std::string_view> lines;
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    lines.push_back(block.substr(0, end));
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
  }
  std::vector<Answer> answers(lines.size());
  // Slices of lines rather than single lines, so that threads take turns rarely.
  constexpr std::size_t kSlice = 64;
  const std::size_t slices = (lines.size() + kSlice - 1) / kSlice;
  auto done = fleet::Parallel(slices, fleet::ThreadCount(0), [&](std::size_t slice) {
    for (std::size_t i = slice * kSlice; i < std::min(lines.size(), (slice + 1) * kSlice); ++i) {
      answers[i] = AnswerLine(lines[i], first_line + i, true, inv, args);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return answers;
}

}  // namespace

int RunMatch(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.operands.empty()) return Usage(err, "match needs an inventory");
  if (std::find(args.operands.begin() + 1, args.operands.end(), "-") != args.operands.end()) {
    return Usage(err, "match reads standard input when no fingerprint follows the inventory");
  }
  if (args.operands[0] == "-" && args.operands.size() == 1) {
    return Usage(err, "match reads the inventory or the queries from standard input, not both");
  }
  auto inventory = LoadInventory(args.operands[0], args.skip_invalid, in, err);
  if (!inventory) return Trouble(err, inventory.error().message());
  std::size_t skipped = inventory->Skipped().size();
  Output output(out);
  bool all_matched = true;
  // Takes one answer in order; false when it ends the run.
  const auto take = [&](Answer& answer, const std::string& where) {
    if (answer.problem) {
      if (!args.skip_invalid) return false;
      Say(err, where + ": " + *answer.problem);
      ++skipped;
      return true;
    }
    output.Write(answer.text);
    all_matched = all_matched && answer.matched;
    return true;
  };
  const auto finish = [&](int status) {
    SaySkipped(err, skipped);
    return output.Finish(err, status);
  };

  if (args.operands.size() > 1) {
    for (std::size_t i = 1; i < args.operands.size(); ++i) {
      const std::string where = "query " + Number(i);
      auto text = OperandText(args.operands[i]);
      Answer answer = text ? AnswerLine(*text, i, false, *inventory, args)
                           : Answer{"", text.error().message(), true};
      if (!answer.problem && answer.text.empty()) answer.problem = "no fingerprint";
      if (!take(answer, where)) {
        output.Finish(err, kExitTrouble);
        return Trouble(err, where + ": " + *answer.problem);
      }
    }
    return finish(all_matched ? kExitSame : kExitDifferent);
  }

  // Answers one block of queries; an error ends the run.
  fleet::LineBlocks queries(in, "standard input", {.block_size = kQueryBlock, .at_once = true});
  const auto answer = [&](const fleet::LineBlock& lines) -> Result<void> {
    auto block = AnswerBlock(lines.text, lines.first_line, *inventory, args);
    if (!block) return Fail("match: " + block.error().message());
    std::vector<Answer>& answers = *block;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const std::string where = "standard input:" + Number(lines.first_line + i);
      if (!take(answers[i], where)) return Fail(where + ": " + *answers[i].problem);
    }
    if (queries.Streamed()) output.Push();
    return {};
  };
  Result<void> read;
  for (bool last = false; read && !last;) {
    Result<fleet::LineBlock> lines = queries.Next();
    if (!lines) {
      read = std::unexpected(std::move(lines.error()));
    } else {
      last = lines->last;
      read = answer(*lines);
    }
  }
  if (!read) {
    output.Finish(err, kExitTrouble);
    return Trouble(err, read.error().message());
  }
  return finish(all_matched ? kExitSame : kExitDifferent);
}

}  // namespace nodestamp::inspectcmd
