// export reads the inventory line by line on one thread, checks each line as match would read it,
// and writes the line's own compact text (for a JSON report, its "f" member; for Ansible's output,
// the text after "(stdout)"), so that what a table stores decodes to what the file holds, byte
// for byte. Output is written as it comes and checked once at the end.
#include "cmd/nodestamp-inspect/export.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/nodestamp-inspect/command.h"
#include "cmd/nodestamp-inspect/inventory_file.h"
#include "cmd/nodestamp-inspect/output.h"
#include "fleet/line.h"
#include "infrastructure/codec/codec.h"

namespace nodestamp::inspectcmd {
namespace {

bool CompactCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The compact text a line carries after its name; the decoded fingerprint written again by the
// encoder if the line holds no text that gives it (which a line the reader accepts always does).
Result<std::string> CompactOf(std::string_view line, const fleet::LineView& view) {
  const std::size_t after =
      static_cast<std::size_t>(view.Name.data() - line.data()) + view.Name.size();
  const std::size_t start = line.find("QX1-", after);
  if (start != std::string_view::npos) {
    std::size_t end = start;
    while (end < line.size() && CompactCharacter(line[end])) ++end;
    const std::string_view text = line.substr(start, end - start);
    // A compact line: the text is all that follows the name, which the reader decoded already.
    std::string_view rest = line.substr(after);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
      rest.remove_suffix(1);
    }
    if (rest.data() == text.data() && rest.size() == text.size()) return std::string(text);
    auto decoded = Decode(text);
    if (decoded && decoded->Fingerprint == view.Decoded.Fingerprint) return std::string(text);
  }
  auto encoded = codec::NewCodec().Encode(view.Decoded.Fingerprint);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  return std::move(encoded->Compact);
}

}  // namespace

std::string CopyField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int RunExport(const Arguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.operands.size() != 1) return Usage(err, "export takes one inventory");
  const bool standard = args.operands[0] == "-";
  const std::string source = standard ? "standard input" : std::string(args.operands[0]);
  std::FILE* file = standard ? in : std::fopen(source.c_str(), "rb");
  if (file == nullptr) return Trouble(err, "cannot open " + source + ": " + std::strerror(errno));
  Output output(out);
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t number = 0;
  std::size_t skipped = 0;
  int status = kExitSame;
  errno = 0;
  for (ssize_t got; (got = getline(&buffer, &capacity, file)) >= 0;) {
    ++number;
    std::string_view line(buffer, static_cast<std::size_t>(got));
    if (line.ends_with('\n')) line.remove_suffix(1);
    Result<std::string> row = Fail(std::string(fleet::kLineTooLong));
    if (line.size() <= fleet::kMaxLine) {
      auto view = fleet::ReadInventoryLine(line, false);
      if (view && !*view) continue;
      if (!view) {
        row = std::unexpected(std::move(view.error()));
      } else if (auto text = CompactOf(line, **view); !text) {
        row = std::unexpected(std::move(text.error()));
      } else {
        row = std::to_string(number) + "\t" + CopyField((*view)->Name) + "\t" + *text + "\n";
      }
    }
    if (!row) {
      const std::string where = source + ":" + std::to_string(number) + ": ";
      if (!args.skip_invalid) {
        status = Trouble(err, where + row.error().message());
        break;
      }
      Say(err, where + row.error().message());
      ++skipped;
      continue;
    }
    output.Write(*row);
    errno = 0;
  }
  const int saved = errno;
  const bool failed = status == kExitSame && std::ferror(file);
  std::free(buffer);
  if (!standard) std::fclose(file);
  if (failed) {
    status =
        Trouble(err, "read " + source + ": " + (saved != 0 ? std::strerror(saved) : "read error"));
  }
  if (status == kExitSame) SaySkipped(err, skipped);
  return output.Finish(err, status);
}

}  // namespace nodestamp::inspectcmd
