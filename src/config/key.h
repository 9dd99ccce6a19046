// The namespace key setting: the HMAC key of every digest, compiled in at build time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "domain/error.h"

namespace nodestamp::config {

// Decodes hexadecimal digits of either case into bytes. The error names the fault, never the text.
[[nodiscard]] Result<std::vector<std::uint8_t>> DecodeHex(std::string_view text);

// The configured namespace key (NODESTAMP_NAMESPACE_KEY_FILE or NODESTAMP_NAMESPACE_KEY, checked
// at configure time), unmasked from the bytes the program holds.
std::vector<std::uint8_t> NamespaceKey();

// Decodes a key text. A text that is not valid hexadecimal is a fault of the build: the process
// stops at once with the decoder's message on standard error.
std::vector<std::uint8_t> NamespaceKeyFrom(std::string_view text);

}  // namespace nodestamp::config
