// Unicode services pinned to Unicode 17.0.0: UTF-8 decoding, the White_Space property, simple
// one-to-one case mappings and NFKC. The character data is compiled in, so results never depend
// on the Unicode library of the machine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nodestamp::unicode {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One UTF-8 sequence decoded at a byte offset. An ill-formed byte decodes as valid == false,
// length 1, code point U+FFFD.
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

Decoded DecodeUtf8(std::string_view text, std::size_t offset);
void AppendUtf8(std::string& out, char32_t code_point);

// The White_Space property.
bool IsWhiteSpace(char32_t code_point);

// Simple (one-to-one) case mappings; a code point without a mapping maps to itself.
char32_t SimpleUppercase(char32_t code_point);
char32_t SimpleLowercase(char32_t code_point);

// The text without White_Space characters at either end. Ill-formed bytes are not white space.
std::string_view TrimWhiteSpace(std::string_view text);

// Every character replaced by its simple mapping; each ill-formed byte becomes U+FFFD.
std::string Uppercase(std::string_view text);
std::string Lowercase(std::string_view text);

// Normalization Form KC (UAX #15). Ill-formed bytes pass through unchanged and nothing composes or
// reorders across them.
std::string Nfkc(std::string_view text);

}  // namespace nodestamp::unicode
