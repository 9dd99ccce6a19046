// summary reads the inventory as match and clones do, runs the clone search under the policy, has
// the fleet summary count everything, and renders the counts in one of three forms. Every form is
// made from the aggregates alone, so its size does not grow with the inventory; the text keeps to
// what a person reads at a glance and leaves the full lists to clones.
#include "cmd/nodestamp-inspect/summary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

#include "application/service/report.h"
#include "cmd/nodestamp-inspect/command.h"
#include "cmd/nodestamp-inspect/inventory_file.h"
#include "cmd/nodestamp-inspect/output.h"
#include "cmd/nodestamp-inspect/summary_html.h"
#include "domain/fingerprint/names.h"
#include "fleet/answer_json.h"
#include "fleet/summary.h"

namespace nodestamp::inspectcmd {
namespace {

constexpr std::size_t kTextTop = 5;  // clone groups and shared identifiers shown in text

// The pieces one after the other.
std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return ThousandsSeparated(n) + " " + std::string(n == 1 ? one : many);
}

// A table with a left column of signal names and right-aligned counts, each column as wide as its
// header or its widest number.
std::string CountTable(const std::vector<std::string_view>& headers,
                       const std::vector<std::vector<std::size_t>>& rows) {
  std::vector<std::size_t> widths;
  for (std::size_t c = 0; c < headers.size(); ++c) {
    std::size_t width = headers[c].size();
    for (const auto& row : rows) width = std::max(width, ThousandsSeparated(row[c]).size());
    widths.push_back(width);
  }
  constexpr std::size_t kNameWidth = 21;  // "tpm-endorsement-key" and two spaces
  std::string text = "SIGNAL";
  text.append(kNameWidth - text.size(), ' ');
  for (std::size_t c = 0; c < headers.size(); ++c) {
    text.append(c == 0 ? 0 : 2, ' ').append(widths[c] - headers[c].size(), ' ');
    text += headers[c];
  }
  text += "\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line(SignalName(static_cast<SignalType>(r + 1)));
    line.append(kNameWidth - line.size(), ' ');
    for (std::size_t c = 0; c < headers.size(); ++c) {
      const std::string cell = ThousandsSeparated(rows[r][c]);
      line.append(c == 0 ? 0 : 2, ' ').append(widths[c] - cell.size(), ' ');
      line += cell;
    }
    text += line + "\n";
  }
  return text;
}

// "a, b, c and 5 more", from the first names of something held by count names.
std::string NameList(const std::vector<std::string>& first, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < first.size(); ++i) text += (i > 0 ? ", " : "") + first[i];
  if (count > first.size())
    text += Cat({" and ", ThousandsSeparated(count - first.size()), " more"});
  return text;
}

std::string SignalList(const std::vector<SignalType>& types) {
  std::string text;
  for (std::size_t i = 0; i < types.size(); ++i) {
    text += (i > 0 ? ", " : "") + std::string(SignalName(types[i]));
  }
  return text;
}

}  // namespace

std::string SummaryText(const fleet::Summary& s) {
  std::string text = Plural(s.Lines, "line", "lines") + ", " + Plural(s.Names, "name", "names");
  if (s.Names > 0) {
    text += "\nplatforms:";
    for (const auto& [code, n] : s.Platforms) {
      text += (code == s.Platforms.begin()->first ? " " : ", ") + ThousandsSeparated(n) + " on " +
              PlatformText(code);
    }
    text += "; architectures:";
    for (const auto& [code, n] : s.Architectures) {
      text += (code == s.Architectures.begin()->first ? " " : ", ") + ThousandsSeparated(n) +
              " on " + ArchitectureText(code);
    }
  }
  text += "\n\nlast sighting of each name:\n";
  std::vector<std::vector<std::size_t>> states;
  for (SignalType t = 1; t <= 8; ++t) {
    const fleet::StateCounts& c = s.Signals[t];
    states.push_back({c.Available, c.Unavailable, c.Failed, c.NotCollected});
  }
  text += CountTable({"AVAILABLE", "UNAVAILABLE", "FAILED", "NOT COLLECTED"}, states);

  if (s.Resighted == 0) {
    text += "\nno name seen more than once\n";
  } else {
    text += Cat({"\n", Plural(s.Resighted, "name", "names"),
                 " seen more than once, first against last sighting:\n"});
    std::vector<std::vector<std::size_t>> verdicts;
    for (SignalType t = 1; t <= 8; ++t) {
      const fleet::VerdictCounts& c = s.Verdicts[t];
      verdicts.push_back({c.Same, c.Changed, c.Appeared, c.Vanished, c.Absent});
    }
    text += CountTable({"SAME", "CHANGED", "APPEARED", "VANISHED", "ABSENT"}, verdicts);
  }

  text += "\n";
  if (s.CloneGroups == 0) {
    text += "no clone group\n";
  } else {
    text += Plural(s.CloneGroups, "clone group", "clone groups") + ": " +
            Plural(s.ClonedIdentities, "cloned identity", "cloned identities") + ", " +
            Plural(s.CloneGroups - s.ClonedIdentities, "machine", "machines") +
            " under several names\n";
    for (std::size_t i = 0; i < s.TopGroups.size() && i < kTextTop; ++i) {
      const fleet::GroupOutline& g = s.TopGroups[i];
      text += Cat({"  ", Plural(g.Members, "name", "names"), ", ",
                   g.SameMachine ? "one machine" : "cloned identity", ", sharing ",
                   SignalList(g.Shared), ": ", NameList(g.FirstNames, g.Members), "\n"});
    }
    if (s.CloneGroups > kTextTop) text += "  (nodestamp-inspect clones lists every group)\n";
  }
  if (s.SharedIdentifiers == 0) {
    text += "no shared identifier\n";
  } else {
    text += Plural(s.SharedIdentifiers, "shared identifier", "shared identifiers") +
            ", linking no names:\n";
    for (std::size_t i = 0; i < s.TopShared.size() && i < kTextTop; ++i) {
      const fleet::SharedIdentifierOutline& id = s.TopShared[i];
      text +=
          Cat({"  ", SignalName(id.Type), " ", std::string_view(id.Digest).substr(0, 16), ": ",
               Plural(id.Names, "name", "names"), ": ", NameList(id.FirstNames, id.Names), "\n"});
    }
  }
  return text;
}

std::string ThousandsSeparated(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string ArchitectureText(Architecture code) {
  const std::string_view name = ArchitectureName(code);
  // Appended, not concatenated: GCC 12 at -O3 warns falsely about "x" + std::string.
  std::string text = std::to_string(code);
  if (name != "unknown") text.append(" ").append(name);
  return text;
}

std::string PlatformText(Platform code) {
  return std::to_string(code) + (code == PlatformLinux ? " linux" : "");
}

namespace {

// Reads the inventory, counts it and writes the summary in the form asked for: to page, named
// page_name in messages, when it is not null, and otherwise to out.
int WriteSummary(const Arguments& args, std::FILE* page, std::string_view page_name, std::FILE* in,
                 std::FILE* out, std::FILE* err) {
  if (args.operands.size() != 1) return Usage(err, "summary takes one inventory");
  auto inventory = LoadInventory(args.operands[0], args.skip_invalid, in, err);
  if (!inventory) return Trouble(err, inventory.error().message());
  const fleet::Summary summary = fleet::Summarize(*inventory, args.policy, args.clones);
  SaySkipped(err, inventory->Skipped().size());
  if (page != nullptr) {
    const std::string_view source = args.operands[0] == "-" ? "standard input" : args.operands[0];
    return WriteWhole(page, page_name,
                      SummaryPage(summary, {args.title.value_or(""), source, args.policy}), err,
                      kExitSame);
  }
  Output output(out);
  output.Write(args.json ? fleet::SummaryJSON(summary) : SummaryText(summary));
  return output.Finish(err, kExitSame);
}

}  // namespace

// The page's file is created before the program confines itself, since confinement forbids
// opening files for writing; a page named as the inventory itself is refused before anything is
// written.
int RunSummary(const Arguments& parsed, std::FILE* in, std::FILE* out, std::FILE* err,
               ArgumentsAccepted accepted) {
  std::FILE* page = nullptr;
  std::string_view page_name;
  if (parsed.html) {
    page_name = *parsed.html == "-" ? "standard output" : *parsed.html;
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
  }
  if (accepted != nullptr) accepted();
  int status = WriteSummary(parsed, page, page_name, in, out, err);
  if (page != nullptr && page != out && std::fclose(page) != 0 && status == kExitSame) {
    status = Trouble(err, "write " + std::string(page_name) + ": " + std::strerror(errno));
  }
  return status;
}

}  // namespace nodestamp::inspectcmd
