// Searches the built executables for the namespace key: neither its hexadecimal text, in either
// case, nor its raw bytes may appear in them; only the masked bytes do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "config/key.h"
#include "config/namespace_key_masked.h"
#include "config/namespace_key_text.h"

namespace nodestamp::config {
namespace {

std::string readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(KeySearchTest, ExecutablesHoldNeitherTheKeyTextNorItsBytes) {
  const std::string text = kNamespaceKeyText;
  ASSERT_EQ(text.size(), 64u) << "the search needs a full-length key";
  const std::vector<std::uint8_t> key = DecodeHex(text).value();
  ASSERT_EQ(NamespaceKey(), key);
  const std::string raw(key.begin(), key.end());
  const std::string masked(kMaskedNamespaceKey.begin(), kMaskedNamespaceKey.end());
  // Half of the key in either form is already too much to leave lying around.
  const std::string needles[] = {
      text, upper(text), raw, text.substr(0, 32), raw.substr(0, 16), raw.substr(16)};

  for (const char* path : {NODESTAMP_BINARY, NODESTAMP_INSPECT_BINARY}) {
    const std::string program = readFile(path);
    ASSERT_GT(program.size(), 4096u) << path;
    for (const std::string& needle : needles) {
      EXPECT_EQ(program.find(needle), std::string::npos) << path << " holds the key";
    }
    if (std::string(path) == NODESTAMP_BINARY) {
      // The control: the search does see what the program holds.
      EXPECT_NE(program.find(masked), std::string::npos) << path;
    }
  }
}

}  // namespace
}  // namespace nodestamp::config
