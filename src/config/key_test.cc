/*
 * Checks hex decoding against a table of good and bad inputs. It also checks that the configured
 * key decodes to 32 bytes and that a bad key text aborts with a message that gives only an offset.
 */
#include "config/key.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/namespace_key_text.h"

namespace nodestamp::config {
namespace {

TEST(DecodeHexTest, Table) {
  struct Case {
    std::string text;
    std::vector<std::uint8_t> want;
    std::string error;
  };
  // Errors give the zero-based offset of the first bad character: in "12 4" the space is at offset
  // 2.
  const std::vector<Case> cases = {
      {"", {}, ""},
      {"00ff7F80aB", {0x00, 0xff, 0x7f, 0x80, 0xab}, ""},
      {"abc", {}, "odd number of hexadecimal digits"},
      {"0g", {}, "invalid hexadecimal digit at offset 1"},
      {"12 4", {}, "invalid hexadecimal digit at offset 2"},
  };
  for (const Case& c : cases) {
    const auto got = DecodeHex(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().message(), c.error) << c.text;
    }
  }
}

TEST(NamespaceKeyTest, ConfiguredKeyDecodesTo32Bytes) {
  EXPECT_EQ(NamespaceKey().size(), 32u);
  EXPECT_EQ(NamespaceKey(), DecodeHex(kNamespaceKeyText).value());
}

TEST(NamespaceKeyDeathTest, InvalidTextStopsTheProcessWithoutShowingTheKey) {
  // A cross build's tests run under a user-mode emulator, which reports the abort on a line of its
  // own.
  const std::string emulator_line =
      std::string_view(NODESTAMP_EMULATOR).empty() ? "" : "qemu: uncaught target signal 6.*\n";
  // The anchors make the decoder's line the only output besides any emulator line, so no key text
  // is printed.
  EXPECT_DEATH(
      NamespaceKeyFrom("00112233zz"),
      "^namespace key setting: invalid hexadecimal digit at offset 8\n" + emulator_line + "$");
  EXPECT_DEATH(NamespaceKeyFrom("001"), "namespace key setting: odd number of hexadecimal digits");
}

}  // namespace
}  // namespace nodestamp::config
