#include "domain/fingerprint/unicode/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nodestamp::unicode {
namespace {

// ---- Conformance vectors ------------------------------------------------------------------------
// The files under testdata/ are written by tools/unicode/generate.mjs, which checked every line
// against an independent Unicode 17.0 implementation (ICU 78 in Node.js) when it wrote them.

std::uint32_t U32(char32_t cp) { return cp; }

std::string Utf8(const std::vector<char32_t>& code_points) {
  std::string out;
  for (char32_t cp : code_points) AppendUtf8(out, cp);
  return out;
}

std::vector<char32_t> ParseCodePoints(const std::string& field) {
  std::vector<char32_t> out;
  std::istringstream in(field);
  std::string token;
  while (in >> token) out.push_back(static_cast<char32_t>(std::stoul(token, nullptr, 16)));
  return out;
}

// Each non-comment line of a vector file, split at ';'.
std::vector<std::vector<std::string>> ReadVectors(const std::string& name) {
  std::ifstream in(std::filesystem::path(NODESTAMP_UNICODE_TESTDATA) / name);
  EXPECT_TRUE(in.is_open()) << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t semicolon; (semicolon = line.find(';', start)) != std::string::npos;
         start = semicolon + 1) {
      fields.push_back(line.substr(start, semicolon - start));
    }
    fields.push_back(line.substr(start));
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::string Hex(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = DecodeUtf8(utf8, i);
    char buffer[16];
    std::snprintf(
        buffer, sizeof buffer, d.valid ? "%04X " : "<%02X> ",
        d.valid ? static_cast<unsigned>(d.code_point) : static_cast<unsigned char>(utf8[i]));
    out += buffer;
    i += d.length;
  }
  return out;
}

// Unicode NormalizationTest, NFKC column. Every row is also run between ill-formed bytes, which
// must pass unchanged and keep the row from touching the text around it.
TEST(UnicodeConformanceTest, NormalizationTestNfkc) {
  const auto rows = ReadVectors("normalization_test.txt");
  ASSERT_EQ(rows.size(), 19965u);
  for (const auto& row : rows) {
    const std::string source = Utf8(ParseCodePoints(row[0]));
    const std::string want = Utf8(ParseCodePoints(row.size() > 1 ? row[1] : row[0]));
    ASSERT_EQ(Hex(Nfkc(source)), Hex(want)) << "source " << row[0];
    ASSERT_EQ(Hex(Nfkc("ab\xFF" + source + "\xC3")), Hex("ab\xFF" + want + "\xC3"))
        << "source " << row[0];
  }
}

// Every code point: its NFKC, simple upper-case and simple lower-case image and its White_Space
// property. The file lists every code point that differs from itself; all others must map to
// themselves.
TEST(UnicodeConformanceTest, EveryCodePoint) {
  std::map<char32_t, std::string> nfkc;
  std::map<char32_t, char32_t> upper, lower;
  std::set<char32_t> white_space;
  for (const auto& row : ReadVectors("code_point_maps.txt")) {
    const char kind = row[0][0];
    const char32_t cp = ParseCodePoints(row[0].substr(2))[0];
    if (kind == 'N') nfkc[cp] = Utf8(ParseCodePoints(row[1]));
    if (kind == 'U') upper[cp] = ParseCodePoints(row[1])[0];
    if (kind == 'L') lower[cp] = ParseCodePoints(row[1])[0];
    if (kind == 'W') white_space.insert(cp);
  }
  ASSERT_EQ(nfkc.size(), 4965u);
  ASSERT_EQ(upper.size(), 1505u);
  ASSERT_EQ(lower.size(), 1488u);
  ASSERT_EQ(white_space.size(), 25u);
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string self = Utf8({cp});
    const auto n = nfkc.find(cp);
    ASSERT_EQ(Hex(Nfkc(self)), Hex(n == nfkc.end() ? self : n->second)) << "U+" << Hex(self);
    const auto u = upper.find(cp);
    ASSERT_EQ(U32(SimpleUppercase(cp)), U32(u == upper.end() ? cp : u->second))
        << "U+" << Hex(self);
    const auto l = lower.find(cp);
    ASSERT_EQ(U32(SimpleLowercase(cp)), U32(l == lower.end() ? cp : l->second))
        << "U+" << Hex(self);
    ASSERT_EQ(IsWhiteSpace(cp), white_space.count(cp) == 1) << "U+" << Hex(self);
  }
}

// Case-mapping a text maps each character on its own: all code points in one text, upper- and
// lower-cased, equal the concatenated single mappings.
TEST(UnicodeConformanceTest, CaseMappingOfAllCodePointsAtOnce) {
  std::string all, upper, lower;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    AppendUtf8(all, cp);
    AppendUtf8(upper, SimpleUppercase(cp));
    AppendUtf8(lower, SimpleLowercase(cp));
  }
  EXPECT_TRUE(Uppercase(all) == upper);
  EXPECT_TRUE(Lowercase(all) == lower);
}

// A base letter, a mark and a mark of the same or a neighbouring combining class, in both orders:
// a wrong class for any mark reorders one of its sequences wrongly.
TEST(UnicodeConformanceTest, CombiningClassSequences) {
  const auto rows = ReadVectors("combining_class_test.txt");
  ASSERT_EQ(rows.size(), 5666u);
  for (const auto& row : rows) {
    const std::string source = Utf8(ParseCodePoints(row[0]));
    ASSERT_EQ(Hex(Nfkc(source)), Hex(Utf8(ParseCodePoints(row[1])))) << "source " << row[0];
  }
}

// ---- Behaviour around the tables ----------------------------------------------------------------

TEST(UnicodeTest, NfkcCases) {
  struct Case {
    std::string input, want;
  };
  const Case cases[] = {
      {"", ""},
      {"ABC-123 xyz", "ABC-123 xyz"},
      // Compatibility characters new in Unicode 16 and 17 (OUTLINED LATIN CAPITAL LETTER A,
      // MODIFIER LETTER CAPITAL S).
      {"\U0001CCD6", "A"},
      {"x\uA7F1y", "xSy"},
      {"\uFB00", "ff"},
      {"\uFF10\uFF11\uFF41", "01a"},
      {"\u00A0\u3000\u2003", "   "},
      {"\u00DF", "\u00DF"},
      // A mark composes with the ASCII letter before it, after a long normalized prefix.
      {"serial number e\u0301", "serial number \u00E9"},
      {"\u00E9t\u00E9", "\u00E9t\u00E9"},
      // Marks out of canonical order after a non-ASCII starter: below (220) before above (230).
      {"\u00F8\u0301\u0323", "\u01FF\u0323"},
      {"q\u0301\u0323", "q\u0323\u0301"},
      // Hangul: L V T jamo compose to one syllable; an LV syllable takes a trailing T.
      {"\u1100\u1161\u11A8", "\uAC01"},
      {"\uAC00\u11A8", "\uAC01"},
      {"\uAC01", "\uAC01"},
      // Ill-formed bytes pass unchanged and block composition across them.
      {"a\xFF\u0301", "a\xFF\u0301"},
      {"\xC3\xA9\xC3", "\u00E9\xC3"},
      {"\xED\xA0\x80", "\xED\xA0\x80"},
      {"\xF0\x9F\xFB\x01", "\xF0\x9F\xFB\x01"},
      {"\xFF\uFB01",
       "\xFF"
       "fi"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Nfkc(c.input)), Hex(c.want)) << Hex(c.input);
}

// Long runs of marks are ordered by a stable sort: equal classes keep their order.
TEST(UnicodeTest, NfkcOrdersLongRunsOfMarks) {
  std::string input = "a", want = "a\u0323";
  for (int i = 0; i < 1000; ++i) input += i % 2 == 0 ? "\u0301" : "\u0302";
  input += "\u0323";
  want += "\u0301";
  for (int i = 1; i < 1000; ++i) want += i % 2 == 0 ? "\u0301" : "\u0302";
  // a and the dot below compose into U+1EA1, which has no composite with an acute; the marks
  // after it keep their order.
  EXPECT_EQ(Hex(Nfkc(input)), Hex(Nfkc(want)));
  EXPECT_EQ(Nfkc(input).substr(0, 7), "\u1EA1\u0301\u0302");
}

TEST(UnicodeTest, CaseMappingOfTexts) {
  struct Case {
    std::string input, upper, lower;
  };
  const Case cases[] = {
      {"abc-XYZ 09", "ABC-XYZ 09", "abc-xyz 09"},
      // Sharp s has no simple upper-case mapping; dotless i and the final sigma map one to one.
      {"stra\u00DFe", "STRA\u00DFE", "stra\u00DFe"},
      {"\u0131\u03C2", "I\u03A3", "\u0131\u03C2"},
      {"\u0130", "\u0130", "i"},
      // Upper-casing may change the UTF-8 length: U+0250 (2 bytes) becomes U+2C6F (3 bytes).
      {"\u0250", "\u2C6F", "\u0250"},
      {"\u00E9\u0250\u00E9", "\u00C9\u2C6F\u00C9", "\u00E9\u0250\u00E9"},
      {"\u00C9\u0131x", "\u00C9IX", "\u00E9\u0131x"},
      {"\U00010428\U00010400", "\U00010400\U00010400", "\U00010428\U00010428"},
      // Each ill-formed byte becomes U+FFFD.
      {"a\xFF"
       "b\xE2\x82",
       "A\uFFFD"
       "B\uFFFD\uFFFD",
       "a\uFFFD"
       "b\uFFFD\uFFFD"},
      {"\xC0\x80", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Uppercase(c.input)), Hex(c.upper)) << Hex(c.input);
    EXPECT_EQ(Hex(Lowercase(c.input)), Hex(c.lower)) << Hex(c.input);
  }
}

TEST(UnicodeTest, TrimWhiteSpace) {
  struct Case {
    std::string input, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  \n", "a b"},
      {"\u00A0\u3000x\u2028\u0085\u205F", "x"},
      // Zero width space and the byte order mark are not White_Space.
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},
      // Ill-formed bytes are not white space, also where they end like one: a lone continuation
      // byte after a line feed, a truncated ideographic space.
      {" \xFF ", "\xFF"},
      {"x \x85", "x \x85"},
      {"x\xE3\x80", "x\xE3\x80"},
      {"\xE3\x80\x80"
       "a"
       "\xE3\x80\x80",
       "a"},
      {"a\xE3\xC2\x85", "a\xE3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(std::string(TrimWhiteSpace(c.input))), Hex(c.want)) << Hex(c.input);
}

TEST(UnicodeTest, DecodeUtf8) {
  struct Case {
    std::string input;
    char32_t code_point;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xEF\xBF\xBD", 0xFFFD, 3, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xC1\xBF", kReplacementCharacter, 1, false},          // overlong
      {"\xE0\x9F\xBF", kReplacementCharacter, 1, false},      // overlong
      {"\xED\xA0\x80", kReplacementCharacter, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", kReplacementCharacter, 1, false},  // above U+10FFFF
      {"\xF0\x9F\x98", kReplacementCharacter, 1, false},      // truncated
      {"\x80", kReplacementCharacter, 1, false},
      {"\xF5\x80\x80\x80", kReplacementCharacter, 1, false},
  };
  for (const Case& c : cases) {
    const Decoded d = DecodeUtf8(c.input, 0);
    EXPECT_EQ(U32(d.code_point), U32(c.code_point)) << Hex(c.input);
    EXPECT_EQ(d.length, c.length) << Hex(c.input);
    EXPECT_EQ(d.valid, c.valid) << Hex(c.input);
  }
}

TEST(UnicodeTest, Utf8RoundTrip) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string encoded;
    AppendUtf8(encoded, cp);
    const Decoded d = DecodeUtf8(encoded, 0);
    ASSERT_TRUE(d.valid && d.code_point == cp && d.length == encoded.size()) << U32(cp);
  }
}

}  // namespace
}  // namespace nodestamp::unicode
