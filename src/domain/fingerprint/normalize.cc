// The normalizers share three steps: commonNormalize (NUL removal, trimming, NFKC), simple
// upper-casing, and a collapse of ASCII white-space runs. NFKC runs before upper-casing so that a
// compatibility character decomposing into small letters still ends in capitals, and the
// rejected-value test sees the text after removals and collapse so that spacing variants of a
// placeholder are refused too.
#include "domain/fingerprint/normalize.h"

#include <algorithm>
#include <array>

#include "domain/fingerprint/unicode/unicode.h"
#include "domain/hex.h"

namespace nodestamp {
namespace {

// The rejected-value set: fixed at compile time, only read afterwards.
constexpr std::array<std::string_view, 9> kRejectedValues = {
    "",
    "UNKNOWN",
    "NONE",
    "NULL",
    "NOT SPECIFIED",
    "TO BE FILLED BY O.E.M.",
    "DEFAULT STRING",
    "00000000-0000-0000-0000-000000000000",
    "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
};

// The bytes that collapse into one space; vertical tab is not among them and passes through
// unchanged.
constexpr bool IsAsciiWhiteSpaceRunByte(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// True for empty text; every caller checks the length before this.
bool AllHex(std::string_view text) { return std::all_of(text.begin(), text.end(), IsHexDigit); }

// Replaces each run of tab, line feed, form feed, carriage return and space by one space.
std::string CollapseAsciiWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // in_run stays set through a run so only its first byte emits a space: " a\t\tb " becomes " a b
  // ".
  bool in_run = false;
  for (char c : text) {
    if (IsAsciiWhiteSpaceRunByte(c)) {
      if (!in_run) out.push_back(' ');
      in_run = true;
    } else {
      out.push_back(c);
      in_run = false;
    }
  }
  return out;
}

// Drops every occurrence of any listed byte wherever it stands, so a misplaced separator is
// removed rather than refused.
std::string RemoveBytes(std::string text, std::string_view bytes) {
  std::erase_if(text, [bytes](char c) { return bytes.find(c) != std::string_view::npos; });
  return text;
}

// upper(commonNormalize(raw)): the opening of every text normalizer.
std::string CommonUpper(std::string_view raw) {
  return unicode::Uppercase(normalize_internal::commonNormalize(raw));
}

}  // namespace

namespace normalize_internal {

std::string commonNormalize(std::string_view text) {
  // The copy is made only when a NUL is present; NULs go before trimming so one between
  // white-space bytes cannot stop the trim.
  if (text.find('\0') == std::string_view::npos) {
    return unicode::Nfkc(unicode::TrimWhiteSpace(text));
  }
  std::string without_nul(text);
  std::erase(without_nul, '\0');
  return unicode::Nfkc(unicode::TrimWhiteSpace(without_nul));
}

bool isRejected(std::string_view text) {
  // Trims again, so callers may pass untrimmed text.
  const std::string_view trimmed = unicode::TrimWhiteSpace(text);
  // For pure ASCII, each rejected value is compared byte by byte with a to z folded to capitals:
  // "none" matches "NONE".
  if (std::all_of(trimmed.begin(), trimmed.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII upper-cases byte by byte: compare without building the upper-case text.
    const auto upper = [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
    };
    return std::any_of(kRejectedValues.begin(), kRejectedValues.end(), [&](std::string_view value) {
      return value.size() == trimmed.size() &&
             std::equal(trimmed.begin(), trimmed.end(), value.begin(),
                        [&](char a, char b) { return upper(a) == b; });
    });
  }
  // Other text gets full Unicode upper-casing, which can change its length, before an exact
  // lookup.
  const std::string upper = unicode::Uppercase(trimmed);
  return std::find(kRejectedValues.begin(), kRejectedValues.end(), upper) != kRejectedValues.end();
}

}  // namespace normalize_internal

using normalize_internal::isRejected;

Result<std::string> NormalizeUUID(std::string_view raw) {
  // Hyphens are dropped wherever they appear before counting, so hyphenated and bare forms of the
  // same 32 digits give the same result.
  const std::string digits = RemoveBytes(CommonUpper(raw), "-");
  if (digits.size() != 32) return Fail("invalid UUID length");
  if (!AllHex(digits)) return Fail("invalid UUID");
  std::string grouped;
  grouped.reserve(36);
  grouped.append(digits, 0, 8).append("-").append(digits, 8, 4).append("-");
  grouped.append(digits, 12, 4).append("-").append(digits, 16, 4).append("-");
  grouped.append(digits, 20, 12);
  // Rejection runs on the grouped form, so 32 zeros without hyphens still match the nil UUID and
  // are refused.
  if (isRejected(grouped)) return Fail("rejected UUID");
  return grouped;
}

Result<std::string> NormalizeMachineID(std::string_view raw) {
  const std::string upper = CommonUpper(raw);
  std::string digits;
  digits.reserve(upper.size());
  // Walks UTF-8 sequences, skipping valid white-space code points and hyphens. Every other byte,
  // invalid sequences included, is kept as it is, and anything that is not a hex digit then fails
  // the check below.
  for (std::size_t i = 0; i < upper.size();) {
    const unicode::Decoded d = unicode::DecodeUtf8(upper, i);
    if (!(d.valid && (unicode::IsWhiteSpace(d.code_point) || d.code_point == U'-'))) {
      digits.append(upper, i, d.length);
    }
    i += d.length;
  }
  // At least 16 digits and an even count, so the digits split into whole bytes; 15 digits fail
  // here.
  if (digits.size() < 16 || digits.size() % 2 != 0) {
    return Fail("invalid machine identifier length");
  }
  if (!AllHex(digits)) return Fail("machine identifier is not hexadecimal");
  return digits;
}

Result<std::string> NormalizeNamespaced(std::string_view name_space, std::string_view value) {
  // The namespace is only trimmed and upper-cased, not NUL-stripped, NFKC-normalized or collapsed,
  // and it must not be empty.
  const std::string ns = unicode::Uppercase(unicode::TrimWhiteSpace(name_space));
  std::string normalized = CollapseAsciiWhiteSpace(CommonUpper(value));
  // A placeholder value fails the whole identifier: "not  specified" collapses to "NOT SPECIFIED"
  // and is refused.
  if (ns.empty() || isRejected(normalized)) return Fail("invalid namespaced identifier");
  std::string result;
  result.reserve(ns.size() + 1 + normalized.size());
  result.append(ns).append(":").append(normalized);
  return result;
}

Result<std::string> NormalizeMAC(std::string_view raw) {
  // Colon, hyphen and space are removed wherever they appear, and exactly 12 digits must remain.
  const std::string digits = RemoveBytes(CommonUpper(raw), ":- ");
  if (digits.size() != 12) return Fail("invalid MAC length");
  if (!AllHex(digits)) return Fail("invalid MAC");
  // The digits are already upper-case, so c | 0x20 folds a letter to lower case before 'a' is
  // subtracted.
  const auto hex_value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  // The low bit of the first octet, held in its second hex digit, marks a group address: "01..."
  // is refused and "02..." is kept.
  const bool group_address = (hex_value(digits[1]) & 0x01) != 0;
  if (digits == "000000000000" || digits == "FFFFFFFFFFFF" || group_address) {
    return Fail("rejected MAC");
  }
  return digits;
}

Result<std::string> NormalizeSerial(std::string_view raw) {
  std::string serial = CollapseAsciiWhiteSpace(CommonUpper(raw));
  if (isRejected(serial)) return Fail("rejected serial");
  return serial;
}

Result<std::string> NormalizeTPMPublicKey(std::span<const std::uint8_t> raw) {
  if (raw.empty()) return Fail("TPM endorsement public key is empty");
  // Any non-empty key is accepted and written as upper-case hex after the fixed prefix.
  std::string text = "TPM_EK:";
  AppendHex(text, raw, HexCase::Upper);
  return text;
}

}  // namespace nodestamp
