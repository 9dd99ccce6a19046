#include "domain/fingerprint/normalize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nodestamp {
namespace {

using normalize_internal::commonNormalize;
using normalize_internal::isRejected;

// One case: the raw input and either the normalized text or the exact error message.
struct Case {
  std::string input;
  std::string want;
  std::string error;
};

void Check(const Result<std::string>& got, const Case& c, const std::string& label) {
  if (c.error.empty()) {
    ASSERT_TRUE(got.has_value()) << label << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << label;
  } else {
    ASSERT_FALSE(got.has_value()) << label << " gave " << *got;
    EXPECT_EQ(got.error().message(), c.error) << label;
  }
}

const std::string kUuid = "01234567-89ab-cdef-0123-456789abcdef";
const std::string kUuidWant = "01234567-89AB-CDEF-0123-456789ABCDEF";

TEST(NormalizeUUIDTest, Cases) {
  const Case cases[] = {
      {kUuid + "\n", kUuidWant, ""},
      {"0123456789abcdef0123456789abcdef", kUuidWant, ""},
      {"0123-4567-89ab-cdef-0123-4567-89ab-cdef", kUuidWant, ""},
      {"\t 0123456789ABCDEF0123456789abcdef\r\n", kUuidWant, ""},
      // Full-width digits U+FF10 to U+FF17 become ASCII through NFKC.
      {"\uFF10\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17-89ab-cdef-0123-456789abcdef", kUuidWant,
       ""},
      // A NUL byte anywhere is dropped.
      {std::string("0123\0"
                   "4567-89ab-cdef-0123-456789abcdef",
                   37),
       kUuidWant, ""},
      {"{" + kUuid + "}", "", "invalid UUID length"},
      {"01234567 89ab cdef 0123 456789abcdef", "", "invalid UUID length"},
      {"", "", "invalid UUID length"},
      {"\n", "", "invalid UUID length"},
      // Wrong length and not hexadecimal: the length is tested first.
      {"xyz", "", "invalid UUID length"},
      // 32 characters but one of them two bytes long: lengths count bytes.
      {"0123456789abcdef0123456789abcde\u00E9", "", "invalid UUID length"},
      {"01234567-89ab-cdef-0123-456789abcdeg", "", "invalid UUID"},
      {"00000000-0000-0000-0000-000000000000", "", "rejected UUID"},
      {"00000000000000000000000000000000", "", "rejected UUID"},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff\n", "", "rejected UUID"},
  };
  for (const Case& c : cases) Check(NormalizeUUID(c.input), c, "UUID \"" + c.input + "\"");
}

TEST(NormalizeMachineIDTest, Cases) {
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef\n", "0123456789ABCDEF0123456789ABCDEF", ""},
      {"0123 4567-89ab\tcdef", "0123456789ABCDEF", ""},
      {"0123\u00A04567\u300089ab\u2003cdef", "0123456789ABCDEF", ""},
      // Vertical tab and line separator are Unicode white space too.
      {"01234567\v89ab\u2028cdef", "0123456789ABCDEF", ""},
      {"0123456789abcde", "", "invalid machine identifier length"},
      {"0123456789abcdef0", "", "invalid machine identifier length"},
      {"0123456789abcdef01", "0123456789ABCDEF01", ""},
      {"0123456789abcdeg", "", "machine identifier is not hexadecimal"},
      {"0123456789abcdef:0", "", "machine identifier is not hexadecimal"},
      {"00000000000000000000000000000000", "00000000000000000000000000000000", ""},
      {"", "", "invalid machine identifier length"},
      // An ill-formed byte becomes U+FFFD at upper-casing (three bytes, not hexadecimal).
      {"0123456789abcde\xFF", "", "machine identifier is not hexadecimal"},
  };
  for (const Case& c : cases) {
    Check(NormalizeMachineID(c.input), c, "machine identifier \"" + c.input + "\"");
  }
}

TEST(NormalizeNamespacedTest, Cases) {
  struct NamespacedCase {
    std::string name_space;
    Case c;
  };
  const NamespacedCase cases[] = {
      {"nvme_eui", {"  a1b2 c3d4\t e5f6  ", "NVME_EUI:A1B2 C3D4 E5F6", ""}},
      {"WWN", {"naa.5000c500a1b2c3d4", "WWN:NAA.5000C500A1B2C3D4", ""}},
      // The namespace is trimmed and upper-cased but not passed through NFKC.
      {" \u00A0wwn\n", {"x", "WWN:X", ""}},
      {"\uFF57", {"x", "\uFF37:X", ""}},
      // Vertical tab is not part of an ASCII white-space run.
      {"serial", {"a \v b", "SERIAL:A \v B", ""}},
      {"", {"abc", "", "invalid namespaced identifier"}},
      {" \t ", {"abc", "", "invalid namespaced identifier"}},
      {"WWN", {"none", "", "invalid namespaced identifier"}},
      {"WWN", {"DEFAULT   STRING", "", "invalid namespaced identifier"}},
      {"WWN", {"\t ", "", "invalid namespaced identifier"}},
      {"WWN", {"", "", "invalid namespaced identifier"}},
  };
  for (const auto& [name_space, c] : cases) {
    Check(NormalizeNamespaced(name_space, c.input), c,
          "namespace \"" + name_space + "\" value \"" + c.input + "\"");
  }
}

TEST(NormalizeMACTest, Cases) {
  const Case cases[] = {
      {"00:1a:2b:3c:4d:5e", "001A2B3C4D5E", ""},
      {"00-1A-2B-3C-4D-5E", "001A2B3C4D5E", ""},
      {"00 1a 2b 3c 4d 5e", "001A2B3C4D5E", ""},
      {"001a2b3c4d5e\n", "001A2B3C4D5E", ""},
      {"02:42:ac:11:00:02", "0242AC110002", ""},
      {"001a.2b3c.4d5e", "", "invalid MAC length"},
      {"00:1a:2b:3c:4d", "", "invalid MAC length"},
      {"00:1a:2b\t3c:4d:5e", "", "invalid MAC length"},
      {"00:1a:2b:3c:4d:5g", "", "invalid MAC"},
      {"00:00:00:00:00:00", "", "rejected MAC"},
      {"ff:ff:ff:ff:ff:ff", "", "rejected MAC"},
      {"01:00:5e:00:00:fb", "", "rejected MAC"},
      {"03:00:00:00:00:01", "", "rejected MAC"},
      // The locally administered bit alone is accepted; only the lowest bit marks a group.
      {"fe:00:00:00:00:01", "FE0000000001", ""},
  };
  for (const Case& c : cases) Check(NormalizeMAC(c.input), c, "MAC \"" + c.input + "\"");
}

TEST(NormalizeSerialTest, Cases) {
  const Case cases[] = {
      {"  abc123xyz \n", "ABC123XYZ", ""},
      {"To Be Filled By O.E.M.", "", "rejected serial"},
      {"default   string", "", "rejected serial"},
      {"Not\tSpecified", "", "rejected serial"},
      {"\uFF2E\uFF2F\uFF2E\uFF25", "", "rejected serial"},
      {"unknown\n", "", "rejected serial"},
      {"Null", "", "rejected serial"},
      {"", "", "rejected serial"},
      {" \t\r\n\u3000", "", "rejected serial"},
      {"00000000-0000-0000-0000-000000000000", "", "rejected serial"},
      {"System Serial Number", "SYSTEM SERIAL NUMBER", ""},
      {"a  b\t\tc\r\nd", "A B C D", ""},
      {"abc\u00A0\u00A0def", "ABC DEF", ""},
      {"abc\vdef", "ABC\vDEF", ""},
      {std::string("abc\0def", 7), "ABCDEF", ""},
      {"stra\u00DFe", "STRA\u00DFE", ""},
      {"\uFB00"
       "1",
       "FF1", ""},
      // A character new in Unicode 16 with a compatibility decomposition.
      {"\U0001CCD6"
       "bc",
       "ABC", ""},
      // Each ill-formed byte becomes U+FFFD.
      {"ab\xFF", "AB\uFFFD", ""},
  };
  for (const Case& c : cases) Check(NormalizeSerial(c.input), c, "serial \"" + c.input + "\"");
}

TEST(NormalizeTPMPublicKeyTest, Cases) {
  struct BytesCase {
    std::vector<std::uint8_t> input;
    Case c;
  };
  const BytesCase cases[] = {
      {{0x01, 0xAB, 0x0A}, {"", "TPM_EK:01AB0A", ""}},
      {{0x00, 0xFF, 0x20}, {"", "TPM_EK:00FF20", ""}},
      {{}, {"", "", "TPM endorsement public key is empty"}},
  };
  for (const auto& [input, c] : cases) {
    Check(NormalizeTPMPublicKey(input), c, std::to_string(input.size()) + " bytes");
  }
}

TEST(NormalizeSharedStepsTest, CommonNormalizeKeepsCaseAndOrder) {
  const Case cases[] = {
      {std::string("\0 ab\0c \0", 8), "abc", ""},
      {"\u00A0\uFB00x\u3000", "ffx", ""},
      // Trimming comes before NFKC: a spacing diaeresis turns into a leading space afterwards.
      {"\u00A8", " \u0308", ""},
      {"a\xFF", "a\xFF", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(commonNormalize(c.input), c.want) << c.input;
}

TEST(NormalizeSharedStepsTest, IsRejected) {
  struct RejectedCase {
    std::string text;
    bool want;
  };
  const RejectedCase cases[] = {
      {"", true},
      {" unknown\n", true},
      {"\u3000none\u00A0", true},
      {"to be filled by o.e.m.", true},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
      {"NOT  SPECIFIED", false},
      {"NONE.", false},
      {"\uFF2E\uFF2F\uFF2E\uFF25", false},
      // Dotless i and long s upper-case to ASCII I and S.
      {"not spec\u0131f\u0131ed", true},
      {"default \u017Ftring", true},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(isRejected(text), want) << text;
}

}  // namespace
}  // namespace nodestamp
