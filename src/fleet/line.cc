// The forms of an inventory line. A line is cut into a name and a payload by plain string work;
// the payload is then a compact text, which the decoder checks, or a JSON report, which must be
// exactly the report that the fingerprint in its "f" member gives: it is written again from the
// decoded fingerprint and compared byte for byte, so no member can disagree with the fingerprint.
#include "fleet/line.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "application/service/report.h"
#include "domain/error.h"
#include "fleet/inventory.h"
#include "inspect/decode.h"

namespace nodestamp {
namespace {

using fleet::LineView;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The position of the first blank in text, or npos. A compact text is some 250 characters
// without a blank, so the characters are looked at eight at a time: a word none of whose bytes is
// below '!' holds no blank, and only a word that has such a byte is looked at byte by byte.
std::size_t FindBlank(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (((word - kOnes * '!') & ~word & kHighBits) == 0) continue;
    for (std::size_t j = i; j < i + 8; ++j) {
      if (IsBlank(text[j])) return j;
    }
  }
  for (; i < text.size(); ++i) {
    if (IsBlank(text[i])) return i;
  }
  return std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr std::string_view kMoreThanOne = "more than a name and a fingerprint on the line";

// The compact text in a report's "f" member, which the encoder writes fourth.
constexpr std::string_view kReportFingerprint = ",\"f\":\"";

Result<DecodedFingerprint> DecodeReport(std::string_view report) {
  const std::size_t at = report.find(kReportFingerprint);
  const std::size_t begin = at == std::string_view::npos ? at : at + kReportFingerprint.size();
  const std::size_t end = begin == std::string_view::npos ? begin : report.find('"', begin);
  if (end == std::string_view::npos) return Fail("JSON report without its fingerprint \"f\"");
  const std::string_view compact = report.substr(begin, end - begin);
  auto decoded = Decode(compact);
  if (!decoded) return std::unexpected(Error::Wrap("JSON report", std::move(decoded.error())));
  auto rendered = MarshalReport(
      toJSON(decoded->Fingerprint, EncodedFingerprint{std::string(compact), decoded->Hash}));
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  if (*rendered != report) {
    std::size_t offset = 0;
    while (offset < report.size() && offset < rendered->size() &&
           report[offset] == (*rendered)[offset]) {
      ++offset;
    }
    return Fail("JSON report does not agree with its fingerprint \"f\" (first difference at " +
                std::string("character ") + std::to_string(offset + 1) + ")");
  }
  return decoded;
}

// A payload: a compact text or a JSON report. The hash of a compact text is left zero unless
// asked for.
Result<DecodedFingerprint> DecodePayload(std::string_view payload, bool hash) {
  if (payload.starts_with('{')) return DecodeReport(payload);
  if (payload.starts_with("QX")) {
    if (hash) return Decode(payload);
    auto fingerprint = inspect::decodeFingerprint(payload, nullptr);
    if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
    return DecodedFingerprint{std::move(*fingerprint), {}};
  }
  if (payload.empty()) return Fail("no fingerprint after the name");
  return Fail("not a fingerprint: want a compact text \"QX1-...\" or a JSON report \"{...}\"");
}

// Ansible's one-line result after the host name: "| CHANGED | rc=0 | (stdout) OUTPUT", with
// " (stderr) TEXT" after the output when the command wrote to standard error.
Result<std::string_view> AnsiblePayload(std::string_view rest) {
  constexpr std::string_view kSeparator = " | ";
  constexpr std::string_view kStdout = "(stdout) ";
  rest.remove_prefix(1);  // the "|"
  rest = Trim(rest);
  const std::size_t status_end = rest.find(kSeparator);
  const std::string_view status = rest.substr(0, status_end);
  if (status_end == std::string_view::npos) {
    return Fail("Ansible reports \"" + std::string(status.substr(0, 40)) + "\" for this host");
  }
  rest.remove_prefix(status_end + kSeparator.size());
  const std::size_t rc_end = rest.find(kSeparator);
  const std::string_view rc = rest.substr(0, rc_end);
  if (status != "CHANGED" && status != "SUCCESS") {
    return Fail("Ansible reports " + std::string(status.substr(0, 40)) + " " +
                std::string(rc.substr(0, 20)) + " for this host");
  }
  if (rc != "rc=0") {
    return Fail("Ansible reports " + std::string(rc.substr(0, 20)) + " for this host");
  }
  rest.remove_prefix(rc_end == std::string_view::npos ? rest.size() : rc_end + kSeparator.size());
  if (!rest.starts_with(kStdout)) return Fail("Ansible line without \"(stdout)\"");
  rest.remove_prefix(kStdout.size());
  const std::size_t space = rest.find(' ');
  const std::string_view payload = rest.substr(0, space);
  if (space != std::string_view::npos && !rest.substr(space).starts_with(" (stderr) ")) {
    return Fail("Ansible output is more than one fingerprint");
  }
  return payload;
}

// A line's name and its payload.
struct Named {
  std::string_view name;
  std::string_view payload;
  bool unchecked = false;  // the payload may still hold a blank
};

// A line cut into its name and payload. A compact text is checked for blanks only when asked:
// a compact text with a blank never decodes, so a reader may decode first and look for the
// blank only to say why the line was refused.
Result<Named> SplitNamed(std::string_view line, bool check_compact = true) {
  const std::size_t name_end = FindBlank(line);
  const std::string_view name = line.substr(0, name_end);
  std::string_view rest =
      Trim(name_end == std::string_view::npos ? std::string_view() : line.substr(name_end));
  std::string_view payload = rest;
  if (rest.starts_with('|')) {
    auto ansible = AnsiblePayload(rest);
    if (!ansible) return std::unexpected(std::move(ansible.error()));
    payload = *ansible;
  } else if (!check_compact && rest.starts_with("QX")) {
    return Named{name, payload, true};
  } else if (FindBlank(rest) != std::string_view::npos) {
    return Fail(std::string(kMoreThanOne));
  }
  return Named{name, payload};
}

// A line decoded into its name and fingerprint.
Result<LineView> ParseNamed(std::string_view line, bool hash) {
  auto named = SplitNamed(line);
  if (!named) return std::unexpected(std::move(named.error()));
  auto decoded = DecodePayload(named->payload, hash);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return LineView{named->name, std::move(*decoded)};
}

// An inventory line without its surrounding blanks, or nothing for a blank or comment line; a
// line must begin with a name.
Result<std::optional<std::string_view>> InventoryLineText(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.starts_with('#')) return std::nullopt;
  if (line.starts_with("QX") || line.starts_with('{')) {
    return Fail("no name before the fingerprint");
  }
  return line;
}

}  // namespace

namespace fleet {

Result<std::optional<LineView>> ReadInventoryLine(std::string_view line, bool hash) {
  auto text = InventoryLineText(line);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  return ParseNamed(**text, hash);
}

Result<std::optional<std::string_view>> ReadInventoryLineInto(std::string_view line,
                                                              Fingerprint& fingerprint) {
  auto text = InventoryLineText(line);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  auto named = SplitNamed(**text, false);
  if (!named) return std::unexpected(std::move(named.error()));
  if (named->payload.starts_with("QX")) {
    auto decoded = inspect::decodeFingerprintInto(named->payload, fingerprint, nullptr);
    if (!decoded && named->unchecked && FindBlank(named->payload) != std::string_view::npos) {
      return Fail(std::string(kMoreThanOne));
    }
    if (!decoded) return std::unexpected(std::move(decoded.error()));
  } else {
    auto decoded = DecodePayload(named->payload, false);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    fingerprint = std::move(decoded->Fingerprint);
  }
  return named->name;
}

Result<std::optional<LineView>> ReadQuery(std::string_view line) {
  if (line.size() > kMaxLine) return Fail(std::string(kLineTooLong));
  constexpr bool hash = false;
  line = Trim(line);
  if (line.empty() || line.starts_with('#')) return std::nullopt;
  if (line.starts_with("QX") || line.starts_with('{')) {
    auto decoded = DecodePayload(line, hash);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return LineView{std::string_view(), std::move(*decoded)};
  }
  return ParseNamed(line, hash);
}

}  // namespace fleet

Result<std::optional<NamedFingerprint>> ParseInventoryLine(std::string_view line) {
  auto read = fleet::ReadInventoryLine(line, true);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return std::nullopt;
  return NamedFingerprint{std::string((*read)->Name), std::move((*read)->Decoded)};
}

}  // namespace nodestamp
