// Provisional Unicode layer: exact for ASCII and for the White_Space property; the compiled
// Unicode 17.0.0 tables replace the case mappings and NFKC.
#include "domain/fingerprint/unicode/unicode.h"

namespace nodestamp::unicode {

// Reads one code point starting at offset, which must lie inside text. A bad lead byte, a sequence
// cut short by the end of text, or a bad continuation byte yields U+FFFD with length 1. The caller
// then moves on by a single byte, so each ill-formed byte maps to one replacement.
Decoded DecodeUtf8(std::string_view text, std::size_t offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t cp = 0;
  // Narrower second-byte limits after 0xE0, 0xED, 0xF0 and 0xF4 shut out overlong forms,
  // surrogates and values above U+10FFFF. Leads 0xC0, 0xC1 and 0xF5 and up are refused outright.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  if (offset + length > text.size()) return {kReplacementCharacter, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(i);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      return {kReplacementCharacter, 1, false};
    }
    // Example: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9, with length 2.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length, true};
}

// Writes the shortest form for the code point's range, from 1 to 4 bytes; 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Only ASCII letters change; every other code point is returned as it is.
char32_t SimpleUppercase(char32_t cp) { return cp >= 'a' && cp <= 'z' ? cp - 0x20 : cp; }
char32_t SimpleLowercase(char32_t cp) { return cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp; }

// Scans forward once, recording the start of the first and the end of the last code point that is
// not white space. Ill-formed bytes count as content and are kept. The result is a view into the
// input, and empty or all-white-space text gives an empty view.
std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeUtf8(text, i);
    if (!(d.valid && IsWhiteSpace(d.code_point))) {
      if (begin == text.size()) begin = i;
      end = i + d.length;
    }
    i += d.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

namespace {
template <typename Map>
std::string MapCase(std::string_view text, Map map) {
  // Reserving the input size is only a starting point, since each ill-formed byte becomes three
  // bytes of U+FFFD.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeUtf8(text, i);
    AppendUtf8(out, d.valid ? map(d.code_point) : kReplacementCharacter);
    i += d.length;
  }
  return out;
}
}  // namespace

std::string Uppercase(std::string_view text) { return MapCase(text, SimpleUppercase); }
std::string Lowercase(std::string_view text) { return MapCase(text, SimpleLowercase); }

// Returns a byte-for-byte copy of the text.
std::string Nfkc(std::string_view text) { return std::string(text); }

}  // namespace nodestamp::unicode
