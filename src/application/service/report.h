// The full JSON report: the fingerprint's codes, compact text, hash and every signal's digests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.h"
#include "domain/fingerprint/types.h"

namespace nodestamp {

struct jsonSignal {
  std::uint8_t Type = 0;
  std::uint8_t State = 0;
  std::vector<std::string> Values;  // 32 upper-case hexadecimal digits each, ascending

  friend bool operator==(const jsonSignal&, const jsonSignal&) = default;
};

struct jsonOutput {
  std::uint8_t Version = 0;
  std::uint8_t Platform = 0;
  std::uint8_t Architecture = 0;
  std::string Fingerprint;
  std::string Hash;  // 64 upper-case hexadecimal digits
  std::vector<jsonSignal> Signals;

  friend bool operator==(const jsonOutput&, const jsonOutput&) = default;
};

// Maps a fingerprint and its encoded form to the report record.
jsonOutput toJSON(const Fingerprint& fingerprint, const EncodedFingerprint& encoded);

// Appends text as a JSON string: quotes and backslashes escaped, control bytes as \u00XX.
void AppendJSONString(std::string& out, std::string_view text);

// The text with the bytes a to f in upper case; every other byte unchanged.
std::string stringsUpper(std::string_view text);

// Writes the report as one compact JSON object, members in field order, with no white space.
[[nodiscard]] Result<std::string> MarshalReport(const jsonOutput& report);

}  // namespace nodestamp
