// The report has one fixed layout, so it is written directly rather than through a general JSON
// encoder. Every text it carries (hexadecimal digits and the compact text's alphabet) needs no
// escaping; the writer still escapes anything else, so a caller's text can never break the JSON.
#include "application/service/report.h"

#include <algorithm>
#include <cstdio>

#include "domain/hex.h"

namespace nodestamp {
namespace {

// std::to_string on unsigned prints the uint8_t codes as decimal numbers rather than as
// characters.
void AppendNumber(std::string& out, unsigned value) { out += std::to_string(value); }

}  // namespace

void AppendJSONString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out.append(escape);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

// Only a to f are raised. For example, 'g' and 'x' stay lower case, which is enough for text made
// of hexadecimal digits.
std::string stringsUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  }
  return out;
}

// Each signal's digests become upper-case hex and are sorted as strings. Because all of them have
// the same length, and '0'-'9' sort before 'A'-'F', string order matches byte order.
jsonOutput toJSON(const Fingerprint& fingerprint, const EncodedFingerprint& encoded) {
  std::vector<jsonSignal> signals;
  signals.reserve(fingerprint.Signals.size());
  for (const Signal& signal : fingerprint.Signals) {
    std::vector<std::string> values(signal.Values.size());
    for (std::size_t i = 0; i < signal.Values.size(); ++i) {
      values[i] = stringsUpper(signal.Values[i].Hex());
    }
    std::sort(values.begin(), values.end());
    signals.push_back(jsonSignal{signal.Type, signal.State, std::move(values)});
  }
  // The hash is written in lower case, then raised by stringsUpper to the 64 upper-case digits the
  // report carries.
  std::string hash;
  AppendHex(hash, encoded.Hash, HexCase::Lower);
  return jsonOutput{fingerprint.Version, fingerprint.Platform, fingerprint.Architecture,
                    encoded.Compact,     stringsUpper(hash),   std::move(signals)};
}

Result<std::string> MarshalReport(const jsonOutput& report) {
  std::string out;
  // The reserve is only an estimate: about 128 bytes for the fixed members and 64 per signal.
  // Longer output simply grows the string.
  out.reserve(128 + report.Fingerprint.size() + report.Signals.size() * 64);
  out += "{\"v\":";
  AppendNumber(out, report.Version);
  out += ",\"p\":";
  AppendNumber(out, report.Platform);
  out += ",\"a\":";
  AppendNumber(out, report.Architecture);
  out += ",\"f\":";
  AppendJSONString(out, report.Fingerprint);
  out += ",\"h\":";
  AppendJSONString(out, report.Hash);
  out += ",\"s\":[";
  for (std::size_t i = 0; i < report.Signals.size(); ++i) {
    const jsonSignal& signal = report.Signals[i];
    // A comma goes before every element except the first, both here and in the inner value list.
    if (i > 0) out.push_back(',');
    out += "{\"t\":";
    AppendNumber(out, signal.Type);
    out += ",\"c\":";
    AppendNumber(out, signal.State);
    out += ",\"x\":[";
    for (std::size_t j = 0; j < signal.Values.size(); ++j) {
      if (j > 0) out.push_back(',');
      AppendJSONString(out, signal.Values[j]);
    }
    out += "]}";
  }
  out += "]}";
  // No path in this writer returns an error.
  return out;
}

}  // namespace nodestamp
